"""bot.py: your team. Each player walks straight on until a wall or the other
camp's home is in its way, then turns clockwise."""
import zolt


def walk(prop, view):
    steps = []
    pos, d = prop.pos, zolt.UP
    for _ in range(prop.nbrMoves):
        turns = 0
        while (zolt.is_wall(pos, d) or zolt.to_opposite_home(prop.camp, pos, d)) and turns < 4:
            d = zolt.inc_dir(d)
            turns += 1
        if turns == 4:  # boxed in
            break
        pos = zolt.move(pos, d)
        steps.append(d)
    return steps


def start(camp, opponent):
    print("playing", camp, "against", opponent)  # goes to the team's log


def end(we_win):
    zolt.give_comment("We walked to victory" if we_win else "We walked")


zolt.play("The Python Walkers", {kind: walk for kind in zolt.KINDS}, start, end)
