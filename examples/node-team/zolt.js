// zolt: a ZOLT team in Node.js (no packages), played over standard input and
// output. The engine starts the program, which greets it with the team's
// name; then every call of the game is one JSON line in and, after any
// service requests, one answer line out (docs/Protocol.md). A bot file calls
// play() with a procedure per kind of player. console.log() goes to standard
// error (the team's log): standard output carries the protocol alone.
'use strict';
const fs = require('fs');

const PROTOCOL_VERSION = 1;
const DIRS = ['UP', 'RIGHT', 'DOWN', 'LEFT']; // clockwise
const KINDS = ['EATER', 'GHOST', 'HUNTER', 'EXPLORER'];
const STEP = { UP: [-1, 0], RIGHT: [0, 1], DOWN: [1, 0], LEFT: [0, -1] };
const BIT = { UP: 1, RIGHT: 2, DOWN: 4, LEFT: 8 };
const SAFE_AREA_REACH = 3;

// What the team knows of the game it plays; set by each message.
const game = { camp: 'WHITE', opponent: '', height: 0, width: 0, gameNbr: 0, plElFromInput: false,
               arena: [], turn: 0, points: { WHITE: 0, BLACK: 0 }, walls: [] };

let pending = Buffer.alloc(0);
const chunk = Buffer.alloc(65536);

function readLine() {
  for (;;) {
    const newline = pending.indexOf(10);
    if (newline >= 0) {
      const line = pending.subarray(0, newline).toString();
      pending = pending.subarray(newline + 1);
      return line;
    }
    let n;
    try {
      n = fs.readSync(0, chunk, 0, chunk.length, null);
    } catch (error) {
      if (error.code === 'EAGAIN') continue;
      if (error.code === 'EOF') return null;
      throw error;
    }
    if (n === 0) return null;
    pending = Buffer.concat([pending, chunk.subarray(0, n)]);
  }
}

function send(message) { fs.writeSync(1, JSON.stringify(message) + '\n'); }

function value(message) {
  send(message);
  const reply = JSON.parse(readLine());
  if (reply.t !== 'value') throw new Error('a value was expected, not ' + JSON.stringify(reply));
  return reply.value;
}

// ---- Positions and directions: answered here, from the walls the engine sent ----
const isInArena = (pos) => pos[0] >= 1 && pos[0] <= game.height && pos[1] >= 1 && pos[1] <= game.width;
const isWall = (pos, dir) => !isInArena(pos) || (game.walls[pos[0] - 1][pos[1] - 1] & BIT[dir]) !== 0;
function move(pos, dir) { // leaving rows 1..10 or columns 1..20 is a fault
  const next = [pos[0] + STEP[dir][0], pos[1] + STEP[dir][1]];
  if (next[0] < 1 || next[0] > 10 || next[1] < 1 || next[1] > 20) throw new Error('move leaves the largest arena');
  return next;
}
const isHome = (pos) => isInArena(pos) && (pos[0] === 1 || pos[0] === game.height) &&
                        (pos[1] === 1 || pos[1] === game.width);
const isOppositeHome = (camp, pos) => isInArena(pos) && pos[0] === (camp === 'WHITE' ? game.height : 1) &&
                                      (pos[1] === 1 || pos[1] === game.width);
function toOppositeHome(camp, pos, dir) { // at the border: the engine's error line, and false
  if (!isInArena(pos)) { send({ t: 'WrNotInArenaError', service: 'ToOppositeHome', pos }); return false; }
  const next = [pos[0] + STEP[dir][0], pos[1] + STEP[dir][1]];
  if (!isInArena(next)) { send({ t: 'WrOutOfArenaError', pos, dir }); return false; }
  return isOppositeHome(camp, next);
}
const calculateDistance = (a, b) => Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]);
function isSafeArea(camp, pos) {
  const row = camp === 'WHITE' ? 1 : game.height;
  return calculateDistance(pos, [row, 1]) <= SAFE_AREA_REACH || calculateDistance(pos, [row, game.width]) <= SAFE_AREA_REACH;
}
const oppositeDir = (dir) => DIRS[(DIRS.indexOf(dir) + 2) % 4];
const incDir = (dir) => DIRS[(DIRS.indexOf(dir) + 1) % 4];
const decDir = (dir) => DIRS[(DIRS.indexOf(dir) + 3) % 4];
const oppositeCamp = (camp) => (camp === 'WHITE' ? 'BLACK' : 'WHITE');

// ---- Services: requests to the engine, carried out in the order made ----
const randomCard = (min, max) => value({ t: 'RandomCard', min, max }); // every draw must come from here
const getPoints = (camp) => game.points[camp];
const getTurnNbr = () => game.turn;
const getGameMode = () => value({ t: 'GetGameMode' });
const putMine = (pos) => send({ t: 'PutMine', pos });
const giveComment = (text) => send({ t: 'GiveComment', text });
const wrStr = (text) => send({ t: 'WrStr', text });
const wrCard = (value, width = 0) => send({ t: 'WrCard', value, width });
const wrInt = (value, width = 0) => send({ t: 'WrInt', value, width });
const wrLn = () => send({ t: 'WrLn' });
const wrPos = (pos) => send({ t: 'WrPosRc', pos });
const wrDir = (dir) => send({ t: 'WrDirEn', dir });
const wrPl = (prop) => send({ t: 'WrPl', prop });

function take(message) {
  game.turn = message.turn;
  game.points = { WHITE: message.points[0], BLACK: message.points[1] };
  if (message.walls) game.walls = message.walls.map((row) => Array.from(row, (c) => parseInt(c, 16)));
}

// Plays game after game until the engine closes the input. behaviours: {EATER: procedure, ...};
// a procedure takes (prop, view) and returns its steps, each a direction or
// [direction, side of the wall put after the step]. init(camp, opponent), end(weWin).
function play(name, behaviours, init, end) {
  console.log = console.error; // the log; the protocol has standard output alone
  send({ t: 'hello', zolt: PROTOCOL_VERSION, name, kinds: KINDS.filter((k) => behaviours[k]) });
  for (let line = readLine(); line !== null; line = readLine()) {
    const message = JSON.parse(line);
    if (message.t === 'turn') {
      take(message);
      const steps = behaviours[message.prop.plType](message.prop, message.view) || [];
      send({ t: 'moves', moves: steps.map((s) => (typeof s === 'string' ? { dir: s } : { dir: s[0], wall: s[1] })) });
    } else if (message.t === 'game') {
      Object.assign(game, { camp: message.camp, opponent: message.opponent, height: message.height,
                            width: message.width, gameNbr: message.gameNbr, plElFromInput: message.plElFromInput,
                            arena: message.arena });
      take(message);
      if (init) init(game.camp, game.opponent);
      send({ t: 'ready' });
    } else if (message.t === 'end') {
      take(message);
      if (end) end(message.weWin);
      send({ t: 'done' });
    }
  }
}

module.exports = { DIRS, KINDS, game, play, isInArena, isWall, move, isHome, isOppositeHome, toOppositeHome,
                   isSafeArea, calculateDistance, oppositeDir, incDir, decDir, oppositeCamp, randomCard, getPoints,
                   getTurnNbr, getGameMode, putMine, giveComment, wrStr, wrCard, wrInt, wrLn, wrPos, wrDir, wrPl };
