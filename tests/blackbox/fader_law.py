"""The fader law of the parameter tables, written again from its definition,
so tests check the service's and the page's against an independent copy."""


def fader_db(position):
    """Level in dB of a fader position."""
    j = float(position)
    db = -1.789e-15 * j * j * j * j * j * j
    db += 6.199e-12 * j * j * j * j * j
    db -= 8.398e-9 * j * j * j * j
    db += 5.669e-6 * j * j * j
    db -= 0.002059 * j * j
    db += 0.4686 * j
    db -= 80.51
    return min(max(db, -76.0), 10.0)


def position_of(db):
    """The first position whose level reaches db."""
    return next((p for p in range(1024) if fader_db(p) >= db), 1024)
