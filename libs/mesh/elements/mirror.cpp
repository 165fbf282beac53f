#include "mesh/elements/mirror.h"

namespace korvel::mesh {

WaveguidePiece unfold_piece(const WaveguidePiece& piece) {
    WaveguidePiece whole = piece;
    switch (piece.symmetry) {
    case Symmetry::FirstQuadrant:
        whole.surface = mirrored_copy(mirrored_copy(piece.surface, MirrorPlane::X), MirrorPlane::Y);
        break;
    case Symmetry::UpperHalf: whole.surface = mirrored_copy(piece.surface, MirrorPlane::Y); break;
    case Symmetry::RightHalf: whole.surface = mirrored_copy(piece.surface, MirrorPlane::X); break;
    case Symmetry::WholeTurn: break;
    }
    whole.folded = false;
    return whole;
}

} // namespace korvel::mesh
