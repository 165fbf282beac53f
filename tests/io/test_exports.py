"""Every export, read back by other programs."""

import io
import re
import subprocess
import xml.etree.ElementTree as ElementTree
import zipfile

import numpy as np
import pytest
import yaml
from scipy import signal
from scipy.io import wavfile

TAPS = np.pad(0.9 * np.cos(0.1 * np.arange(1000)) * np.exp(-0.02 * np.arange(1000)), (0, 24))


def run(*command):
    return subprocess.run([*map(str, command)], check=True, capture_output=True).stdout


@pytest.fixture
def exports(program, tmp_path):
    program("export_samples", tmp_path)
    return tmp_path


def read_by_sox(path):
    channels = int(run("soxi", "-c", path))
    return np.frombuffer(run("sox", path, "-t", "f64", "-")).reshape(-1, channels)


def read_by_gcc(path, name=None):
    """The bytes of the array of a C export, through a program that the strictest C89 compiler takes."""
    name = name or "_" + path.stem.replace("-", "_")
    main = path.with_name("main.c")
    main.write_text(
        f'#include <stdio.h>\n#include "{path.name}"\n'
        f"int main(void) {{ fwrite({name}, sizeof {name}, 1, stdout); return 0; }}\n"
    )
    run("gcc", "-std=c89", "-pedantic", "-Wall", "-Wextra", "-Werror", main, "-o", main.with_suffix(""))
    return run(main.with_suffix(""))


def level_db(sections, freq_hz, fs):
    return 20 * np.log10(abs(signal.sosfreqz(sections, [freq_hz], fs=fs)[1][0]))


def test_a_fir_in_all_fifteen_formats(exports):
    files = [next(exports.glob(f"{index}-fir.*")) for index in range(15)]
    taps = np.fromfile(files[1], "<f8")
    np.testing.assert_allclose(taps, TAPS, rtol=1e-12)
    assert files[0].read_bytes() == read_by_gcc(files[13]) == taps.astype("<f4").tobytes()
    assert files[1].read_bytes() == read_by_gcc(files[14])
    # A driver's name becomes an ASCII identifier; the array is constant.
    named = exports / "Basse 1é.c"
    assert "const float Basse_1e[1024] = {" in named.read_text()
    assert read_by_gcc(named, "Basse_1e") == files[0].read_bytes()
    for file in files[2:6]:
        np.testing.assert_array_equal(np.loadtxt(file, delimiter=","), taps)
    np.testing.assert_allclose(np.loadtxt(files[6], delimiter=",", skiprows=2).T, [range(1024), taps], atol=1e-16)
    for file, step, channels in zip(files[7:13], [2**-15, 2**-23, 2**-25] * 2, [1, 1, 1, 2, 2, 2]):
        assert int(run("soxi", "-r", file)) == 48000
        np.testing.assert_allclose(read_by_sox(file), np.tile(taps, (channels, 1)).T, atol=2 * step, rtol=0)


def wav_files(exports):
    """Every WAV file of the exports, with those of the convolver package."""
    files = [path for path in exports.iterdir() if path.suffix == ".wav"]
    with zipfile.ZipFile(exports / "Speaker A.zip") as archive:
        for name in archive.namelist():
            if name.endswith(".wav"):
                files.append(exports / f"from-zip-{name}")
                files[-1].write_bytes(archive.read(name))
    return files


def test_every_wav_file_reads_in_sox_and_libsndfile_without_a_warning(exports):
    files = wav_files(exports)
    assert len(files) >= 8
    for file in files:
        told = subprocess.run(["sndfile-info", file], capture_output=True, text=True, check=True).stdout
        assert not [line for line in told.splitlines() if line.startswith("*") or "hould" in line], (file, told)
        soxi = subprocess.run(["soxi", file], capture_output=True, text=True, check=True)
        assert soxi.stderr == "", (file, soxi.stderr)
        assert "Sample Encoding" in soxi.stdout


@pytest.mark.parametrize("name, corner_hz, corner_db", [("lr4", 1000, -6.0206), ("steep", 40, -3.0103)])
def test_coefficient_lists_have_the_designed_response(exports, name, corner_hz, corner_db):
    qsys = np.loadtxt(exports / f"{name}.qsys", delimiter=",", usecols=range(6))
    values = re.findall(r"=(-?[\d.]+)", (exports / f"{name}.minidsp").read_text())
    minidsp = np.insert(np.array(values, float).reshape(-1, 5) * [1, 1, 1, -1, -1], 3, 1, axis=1)
    for sections in qsys, minidsp:
        assert level_db(sections, 0, 48000) == pytest.approx(0, abs=1e-6)
        assert level_db(sections, corner_hz, 48000) == pytest.approx(corner_db, abs=1e-4)


def test_the_camilladsp_file_is_yaml_whatever_the_drivers_name(exports):
    document = yaml.safe_load((exports / "all.camilladsp").read_text())
    assert list(document) == ["filters"]
    filters = {name: entry["parameters"] for name, entry in document["filters"].items()}
    # Each name starts with the list's, in ASCII letters, digits and underscores.
    prefix = "Mid_filters_pipeline_"
    assert all(re.fullmatch(prefix + r"filter_\d+(_\d+_bessel)?", name) for name in filters), list(filters)
    assert filters[prefix + "filter_1"] == {"type": "ButterworthHighpass", "freq": 80, "order": 3}
    assert filters[prefix + "filter_4"] == {"type": "Peaking", "freq": 1000, "gain": 6, "q": 2}
    types = "LinkwitzRileyLowpass Free Free Peaking Lowshelf Highshelf Allpass AllpassFO Free Free"
    assert [parameters["type"] for parameters in filters.values()][1:] == types.split()
    bessel = [[filters[f"{prefix}filter_3_{i}_bessel"].get(key, 1) for key in "b0 b1 b2 a0 a1 a2".split()] for i in (1, 2)]
    assert level_db(bessel, 0, 48000) == pytest.approx(0, abs=1e-9)


def test_the_camilladsp_files_of_a_three_way_loudspeaker_merge_into_one_configuration(exports):
    files = sorted(exports.glob("three-way *.camilladsp"))
    assert len(files) == 3
    # As a user merges them: the filters sections one after the other, under one "filters:".
    merged = "filters:\n" + "".join(file.read_text().split("filters:\n", 1)[1] for file in files)
    names = list(yaml.safe_load(merged)["filters"])
    each = [list(yaml.safe_load(file.read_text())["filters"]) for file in files]
    assert len(names) == len(set(names)) == sum(map(len, each)) == 3 * 3
    assert {name.split("_filter_")[0] for name in names} == {"Basse_1e", "Medium_6_5", "Tweeter"}


def test_the_convolver_package_holds_gains_polarities_and_delays(exports):
    run("unzip", "-t", exports / "Speaker A.zip")
    archive = zipfile.ZipFile(exports / "Speaker A.zip")
    mid, third = "01_Mid__6_5_inch.wav", "02_Driver_3.wav"
    assert archive.namelist() == ["Speaker A.cfg", mid, third]
    assert {(e.compress_type, e.date_time) for e in archive.infolist()} == {(zipfile.ZIP_DEFLATED, (1980, 1, 1, 0, 0, 0))}
    config = f"48000 2 4 0|0 0|0 0 0 0|{mid}|0|0.0|0.0|{mid}|0|1.0|1.0|{third}|0|0.0|2.0|{third}|0|1.0|3.0|"
    assert archive.read("Speaker A.cfg").decode() == config.replace("|", "\r\n")
    for name, expected in [(mid, [0] * 48 + [0.5, 0.5, 0, 0]), (third, [-(10 ** (-5 / 20))] + [0] * 51)]:
        rate, samples = wavfile.read(io.BytesIO(archive.read(name)))
        assert rate == 48000
        np.testing.assert_allclose(samples, expected, rtol=1e-6)


def test_the_amplifier_configuration_splits_the_delays(exports):
    def values(title, parameter):
        path = f"//preset[@index=1]/processobj[starts-with(@title, '{title}')]/{parameter}/@value"
        return [float(value) for value in re.findall(rb'"(.*?)"', run("xmllint", "--xpath", path, exports / "Config.xml"))]

    assert values("GlobalDelay", "delay") == [2005] * 3
    assert values("Delay", "delay") == [0, 2997, 9995]
    assert values("Input FIR", "coefficient") == [0.5] + [0] * 4499
    slots = np.array([values("BQ", name)[:15] for name in ["b0", "b1", "b2", "a1", "a2"]]).T
    assert level_db(np.insert(slots * [1, 1, 1, -1, -1], 3, 1, axis=1), 1000, 93750) == pytest.approx(-6.02, abs=0.005)


def test_every_word_of_the_pdf_lies_inside_its_page(exports):
    pages = ElementTree.fromstring(run("pdftotext", "-bbox", exports / "report.pdf", "-")).findall(".//{*}page")
    for page in pages:
        boxes = np.array([[float(word.get(key)) for key in ["xMin", "yMin", "xMax", "yMax"]] for word in page])
        assert (boxes[:, :2] > 20).all() and (boxes[:, 2:] < [595.3 - 20, 841.9 - 20]).all()
    text = run("pdftotext", "-layout", exports / "report.pdf", "-").decode()
    assert text.count("Parametric EQ") == 36 and "Phase Amount: 1.00" in text
    assert "Tieftöner à cône de 38 cm — mesuré" in text and "0.0°, Kaiser beta" in text
    assert re.search(r"Asym Low Shelf +100/40 Hz +0.70/0.50 +N/A +12\n", text)


@pytest.mark.parametrize("encoding", ["-b 16", "-b 24", "-b 32", "-b 32 -e float", "-b 16 -c 6"])
def test_wav_files_read_as_sox_reads_them(program, tmp_path, encoding):
    file = tmp_path / "noise.wav"
    run("sox", "-R", "-n", "-r", 44100, *encoding.split(), file, "synth", "1001s", "noise", "sine", 100, "vol", 0.5)
    rate, *samples = map(float, program("export_samples", file).split())
    assert rate == 44100
    np.testing.assert_allclose(samples, read_by_sox(file)[:, 0], atol=2**-31, rtol=0)
