"""zolt: a ZOLT team in Python 3, played over standard input and output.

The engine starts the program, which greets it with the team's name; then
every call of the game is one JSON line in and, after any service requests,
one answer line out (docs/Protocol.md). This module does the talking: a bot
file calls play() with a procedure per kind of player. print() goes to
standard error (the team's log): standard output carries the protocol alone.
"""
import json
import sys

PROTOCOL_VERSION = 1

UP, RIGHT, DOWN, LEFT = "UP", "RIGHT", "DOWN", "LEFT"
DIRS = [UP, RIGHT, DOWN, LEFT]  # clockwise
WHITE, BLACK = "WHITE", "BLACK"
EATER, GHOST, HUNTER, EXPLORER = "EATER", "GHOST", "HUNTER", "EXPLORER"
KINDS = [EATER, GHOST, HUNTER, EXPLORER]
APPLE, BONUS, MINE = "APPLE", "BONUS", "MINE"
MAX_ARENA_HEIGHT, MAX_ARENA_WIDTH = 10, 20
SAFE_AREA_REACH = 3

_STEP = {UP: (-1, 0), RIGHT: (0, 1), DOWN: (1, 0), LEFT: (0, -1)}
_BIT = {UP: 1, RIGHT: 2, DOWN: 4, LEFT: 8}


class Game:
    """What the team knows of the game it plays; set by each message."""

    camp = WHITE
    opponent = ""
    height = 0
    width = 0
    game_nbr = 0
    pl_el_from_input = False
    arena = []  # the arena's text rows, as GetGameConf gives them
    turn = 0
    points = {WHITE: 0, BLACK: 0}
    walls = []  # walls[x - 1][y - 1]: a bit a side, 1 UP, 2 RIGHT, 4 DOWN, 8 LEFT


game = Game()
_in = sys.stdin.buffer
_out = sys.stdout.buffer


class Prop:
    """A player's properties, as the behaviour call gives them."""

    def __init__(self, d):
        self.camp = d["camp"]
        self.plType = d["plType"]
        self.id = d["id"]
        self.pos = tuple(d["pos"])
        self.nbrMoves = d["nbrMoves"]
        self.nbrApples = d["nbrApples"]
        self.nbrWalls = d["nbrWalls"]
        self.wasKilled = d["wasKilled"]

    def as_dict(self):
        return {"camp": self.camp, "plType": self.plType, "id": self.id, "pos": list(self.pos),
                "nbrMoves": self.nbrMoves, "nbrApples": self.nbrApples, "nbrWalls": self.nbrWalls,
                "wasKilled": self.wasKilled}


def _send(message):
    _out.write(json.dumps(message, separators=(",", ":")).encode() + b"\n")
    _out.flush()


def _value(request):
    _out.write(request.encode())
    _out.flush()
    line = _in.readline()
    if line.startswith(b'{"t":"value","value":') and line[21:22].isdigit():
        return int(line[21:line.index(b"}")])
    message = json.loads(line)
    if message.get("t") != "value":
        raise RuntimeError("a value was expected, not " + line.decode(errors="replace"))
    return message["value"]


# ---- Positions and directions: answered here, from the walls the engine sent ----

def is_in_arena(pos):
    return 1 <= pos[0] <= game.height and 1 <= pos[1] <= game.width


def is_wall(pos, d):
    if not is_in_arena(pos):
        return True
    return game.walls[pos[0] - 1][pos[1] - 1] & _BIT[d] != 0


def move(pos, d):
    """The cell one step away; leaving rows 1..10 or columns 1..20 is a fault."""
    x, y = pos[0] + _STEP[d][0], pos[1] + _STEP[d][1]
    if not (1 <= x <= MAX_ARENA_HEIGHT and 1 <= y <= MAX_ARENA_WIDTH):
        raise ValueError("move(%r, %s) leaves the largest arena" % (pos, d))
    return (x, y)


def move_if_in_arena(pos, d):
    """(the cell one step away, True), or (pos, False) at the arena's border."""
    if not is_in_arena(pos):
        wr_not_in_arena_error("MoveIfInArena", pos)
        return pos, False
    x, y = pos[0] + _STEP[d][0], pos[1] + _STEP[d][1]
    return ((x, y), True) if is_in_arena((x, y)) else (pos, False)


def is_home(pos):
    return is_in_arena(pos) and pos[0] in (1, game.height) and pos[1] in (1, game.width)


def is_opposite_home(camp, pos):
    row = game.height if camp == WHITE else 1
    return is_in_arena(pos) and pos[0] == row and pos[1] in (1, game.width)


def to_opposite_home(camp, pos, d):
    """Whether the step enters the other camp's home; at the border the engine's error line."""
    if not is_in_arena(pos):
        wr_not_in_arena_error("ToOppositeHome", pos)
        return False
    stepped = (pos[0] + _STEP[d][0], pos[1] + _STEP[d][1])
    if not is_in_arena(stepped):
        _send({"t": "WrOutOfArenaError", "pos": list(pos), "dir": d})
        return False
    return is_opposite_home(camp, stepped)


def is_safe_area(camp, pos):
    row = 1 if camp == WHITE else game.height
    return (calculate_distance(pos, (row, 1)) <= SAFE_AREA_REACH
            or calculate_distance(pos, (row, game.width)) <= SAFE_AREA_REACH)


def calculate_distance(a, b):
    return abs(a[0] - b[0]) + abs(a[1] - b[1])


def opposite_dir(d):
    return DIRS[(DIRS.index(d) + 2) % 4]


def inc_dir(d):
    return DIRS[(DIRS.index(d) + 1) % 4]


def dec_dir(d):
    return DIRS[(DIRS.index(d) + 3) % 4]


def opposite_camp(camp):
    return BLACK if camp == WHITE else WHITE


# ---- Services: requests to the engine, carried out in the order made ----

def random_card(low, high):
    """A draw from the game's own generator, low..high: every draw must come from here."""
    return _value('{"t":"RandomCard","min":%d,"max":%d}\n' % (low, high))


def get_points(camp):
    return game.points[camp]


def get_turn_nbr():
    return game.turn


def get_game_mode():
    return _value('{"t":"GetGameMode"}\n')


def put_mine(pos):
    _send({"t": "PutMine", "pos": list(pos)})


def give_comment(text):
    _send({"t": "GiveComment", "text": text})


def wr_str(text):
    _send({"t": "WrStr", "text": text})


def wr_char(c):
    _send({"t": "WrChar", "char": c})


def wr_card(value, width=0):
    _send({"t": "WrCard", "value": value, "width": width})


def wr_int(value, width=0):
    _send({"t": "WrInt", "value": value, "width": width})


def wr_real(value, precision, width=0):
    _send({"t": "WrReal", "value": value, "precision": precision, "width": width})


def wr_ln():
    _out.write(b'{"t":"WrLn"}\n')
    _out.flush()


def wr_pos(pos):
    _send({"t": "WrPosRc", "pos": list(pos)})


def wr_dir(d):
    _send({"t": "WrDirEn", "dir": d})


def wr_camp(camp):
    _send({"t": "WrCampEn", "camp": camp})


def wr_object(what):
    _send({"t": "WrObjectEn", "what": what})


def wr_pl(prop):
    _send({"t": "WrPl", "prop": prop.as_dict()})


def wr_prop(prop):
    _send({"t": "WrPropRc", "prop": prop.as_dict()})


def wr_not_in_arena_error(service, pos):
    _send({"t": "WrNotInArenaError", "service": service, "pos": list(pos)})


# ---- The game loop ----

def _take(message):
    game.turn = message["turn"]
    game.points = {WHITE: message["points"][0], BLACK: message["points"][1]}
    if "walls" in message:
        game.walls = [[int(c, 16) for c in row] for row in message["walls"]]


def _step(step):
    if isinstance(step, str):
        return {"dir": step}
    return {"dir": step[0], "wall": step[1]}


def play(name, behaviours, init=None, end=None):
    """Plays game after game until the engine closes the input.

    behaviours: {EATER: procedure, ...} for the kinds the team fields; a
    procedure takes (prop, view) and returns its steps, each a direction or
    a pair (direction, side of the wall put after the step).
    init(camp, opponent) starts each game; end(we_win) ends it.
    """
    global _out
    _out = sys.stdout.buffer
    sys.stdout = sys.stderr  # print() is for the log; the protocol has standard output alone
    _send({"t": "hello", "zolt": PROTOCOL_VERSION, "name": name, "kinds": [k for k in KINDS if k in behaviours]})
    for line in _in:
        message = json.loads(line)
        kind = message["t"]
        if kind == "turn":
            _take(message)
            prop = Prop(message["prop"])
            steps = behaviours[prop.plType](prop, message["view"]) or []
            _send({"t": "moves", "moves": [_step(s) for s in steps]})
        elif kind == "game":
            game.camp, game.opponent = message["camp"], message["opponent"]
            game.height, game.width = message["height"], message["width"]
            game.game_nbr, game.pl_el_from_input = message["gameNbr"], message["plElFromInput"]
            game.arena = message["arena"]
            _take(message)
            if init:
                init(game.camp, game.opponent)
            _send({"t": "ready"})
        elif kind == "end":
            _take(message)
            if end:
                end(message["weWin"])
            _send({"t": "done"})
