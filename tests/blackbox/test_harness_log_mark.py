"""The harness's log marks: a read from a mark returns what was logged after
it and nothing before, however often the log moved aside meanwhile."""

import pytest

from conftest import TMP, Service


def logger_in(tmp_path):
    """A Service with only its board root: the log files are written by hand."""
    service = Service.__new__(Service)
    service.tmp = tmp_path / TMP
    service.tmp.mkdir(parents=True)
    return service


def log(service, *lines):
    with open(service.log_path, "ab") as f:
        f.write(b"".join(line.encode() + b"\n" for line in lines))


def move_aside(service):
    service.log_path.replace(service.log_path.with_name("serviceLog.1"))


# Each case: what happens after the mark, before the read.
CASES = {
    "no move": lambda s: log(s, "after 1", "after 2"),
    "one move": lambda s: (log(s, "after 1"), move_aside(s), log(s, "after 2")),
    "two moves": lambda s: (log(s, "after 1"), move_aside(s), log(s, "after 2"), move_aside(s), log(s, "x")),
    "move before anything after": lambda s: (move_aside(s), log(s, "after 1")),
}
EXPECTED = {
    "no move": ["after 1", "after 2"],
    "one move": ["after 1", "after 2"],
    "two moves": ["after 2", "x"],
    "move before anything after": ["after 1"],
}


@pytest.mark.parametrize("case", CASES)
def test_lines_since_a_mark_are_only_those_after_it(tmp_path, case):
    service = logger_in(tmp_path)
    # A log that moved aside once already: the two files together are longer
    # than what any case leaves after the mark.
    log(service, *[f"older {n} " + "x" * 60 for n in range(40)])
    move_aside(service)
    log(service, "first line", *[f"before {n} " + "x" * 60 for n in range(20)])
    mark = service.log_mark()
    CASES[case](service)
    assert service.log_lines_since(mark) == EXPECTED[case]


def test_a_mark_taken_before_the_log_exists_reads_everything(tmp_path):
    service = logger_in(tmp_path)
    mark = service.log_mark()
    log(service, "a", "b")
    assert service.log_lines_since(mark) == ["a", "b"]
    assert service.log_lines_since(0) == ["a", "b"]
