"""Generated cases that a test knows to be misread, checked as an exact set: a case outside it that turns wrong fails
the test, and so does a case of it that reads right, so that neither a new fault nor a mended one goes unseen."""


def beyond_known_misses(wrong, known, mended="no longer misread"):
    """What a test's cases have wrong beyond its known misses, as lines: each case of `wrong` ({case: what is wrong})
    that `known` ({case: why it is misread, with its figure}) does not hold, and each case of `known` that `wrong` does
    not hold, as `mended`, with the reason it was known for."""
    lines = [f"{case}: {fault}" for case, fault in wrong.items() if case not in known]
    lines += [f"{case}: {mended} ({reason})" for case, reason in known.items() if case not in wrong]
    return lines
