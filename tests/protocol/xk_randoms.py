"""The XK Randoms (teams/XKRandomPl.cpp) in Python, over the protocol: the
compiled team is the reference, and the same game must give the same
console transcript byte for byte."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "python-team"))
import zolt  # noqa: E402

MAX_ATTEMPTS = 19  # directions drawn before a step gives up
COMMENT_THRESHOLD = 50  # the other camp's points before any comment


def comment(camp):
    ours = zolt.get_points(camp)
    theirs = zolt.get_points(zolt.opposite_camp(camp))
    if theirs <= COMMENT_THRESHOLD:
        return
    if theirs > 4 * ours:
        zolt.give_comment("Milliaar... what do we do wrong??")
    elif theirs > 3 * ours:
        zolt.give_comment("This is going bad.. VERY BAD")
    elif theirs > 2 * ours:
        zolt.give_comment("This is going bad..")


def walk(prop, view):
    comment(prop.camp)
    steps = []
    pos, previous = prop.pos, zolt.UP
    for step in range(1, prop.nbrMoves + 1):
        found = False
        for _ in range(MAX_ATTEMPTS):
            d = zolt.DIRS[zolt.random_card(0, 3)]
            if zolt.is_wall(pos, d) or zolt.to_opposite_home(prop.camp, pos, d):
                continue
            if step > 1 and d == zolt.opposite_dir(previous):
                continue
            found = True
            break
        if not found:
            break
        pos = zolt.move(pos, d)
        steps.append(d)
        previous = d
    return steps


# "spaced" or "sorted": the answers written as other JSON writers write them,
# with blanks, or with blanks and their keys sorted; the games stay the same.
STYLES = {"spaced": {}, "sorted": {"sort_keys": True}}
if len(sys.argv) > 1:
    style = STYLES[sys.argv[1]]

    def send_styled(message):
        zolt._out.write(json.dumps(message, **style).encode() + b"\n")
        zolt._out.flush()

    zolt._send = send_styled

zolt.play("The XK Randoms", {kind: walk for kind in zolt.KINDS})
