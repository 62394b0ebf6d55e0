"""A protocol team that sends exactly the team lines of the document's
example: the lines after the engine's "game", "turn" and "end" lines answer
every such message. It writes every line the engine sends to a file."""
import json
import sys

LINES, SEEN = sys.argv[1], sys.argv[2]
VALUE_REQUESTS = {"RandomCard", "GetTurnNbr", "GetPoints", "GetGameMode"}

answers = {}
hello = None
kind = None
with open(LINES) as f:
    for line in f:
        line = line.rstrip("\n")
        if line.startswith("engine "):
            if line[7:] != "value":
                kind = line[7:]
                answers[kind] = []
        elif kind is None:
            hello = line
        else:
            answers[kind].append(line)

seen = open(SEEN, "w", buffering=1)  # a line is in the file before the answer goes out


def send(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


send(hello)
for line in sys.stdin:
    seen.write(line)
    for answer in answers[json.loads(line)["t"]]:
        send(answer)
        if json.loads(answer)["t"] in VALUE_REQUESTS:
            seen.write(sys.stdin.readline())
