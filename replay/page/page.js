// The replay page's script. It reads two JSON blocks of the page: the window's
// pictures, colours and geometry ("window-data", written from the window's own
// tables) and the replay ("replay"); a page of a folder of games has no
// "window-data", as the folder's one viewer script brings the tables in
// ZOLT_WINDOW_DATA ahead of this one. It checks the replay whole before it
// shows anything; a replay it cannot show leaves a message in place of the
// game.
//
// A position of the viewer is a turn and a move: turn 0 is the start (the
// state after set-up, before turn 1); (t, 0) the state after turn t's births,
// (t, k) after its k-th move. A turn's last position is the state after the
// turn, the one "#turn=t" opens.
//
// Every text that comes from the replay (team names, comments, failure
// messages) goes into the page with textContent, never as markup.
"use strict";

(function () {
  const CAMPS = ["WHITE", "BLACK"];
  const KINDS = ["EATER", "GHOST", "HUNTER", "EXPLORER"]; // the window's image kinds 0..3
  const ELEMENTS = ["APPLE", "BONUS", "MINE"]; // image kinds 5..7
  const SIDES = ["UP", "RIGHT", "DOWN", "LEFT"];
  const SIDE_BIT = { UP: 1, RIGHT: 2, DOWN: 4, LEFT: 8 };
  const STEP = { UP: [-1, 0], RIGHT: [0, 1], DOWN: [1, 0], LEFT: [0, -1] };
  // The statistics columns, under the legend pictures, left to right.
  const STATS = [
    { key: "apples", picture: "apple", what: "apples brought home" },
    { key: "eaters", picture: "eater", what: "eaters killed" },
    { key: "explorers", picture: "explorer", what: "explorers killed" },
    { key: "ghosts", picture: "ghost", what: "ghosts killed" },
    { key: "bonuses", picture: "bonus", what: "bonuses taken" },
    { key: "mines", picture: "mine", what: "players killed by mines" },
  ];
  const KILLED_KEY = { EATER: "eaters", GHOST: "ghosts", EXPLORER: "explorers" };
  const MAX_NUMBER = 1e9;

  const $ = (id) => document.getElementById(id);

  // ---- Checking the replay -----------------------------------------------------------------

  class ReplayError extends Error {}
  function fail(place, what) {
    throw new ReplayError(place ? place + ": " + what : what);
  }
  const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
  const show = (v) => (v === undefined ? "nothing" : JSON.stringify(v));

  function field(obj, key, place) {
    if (!isObject(obj)) fail(place, "not an object");
    if (!(key in obj)) fail(place, 'no "' + key + '"');
    return obj[key];
  }
  function list(v, place) {
    if (!Array.isArray(v)) fail(place, "not an array");
    return v;
  }
  function whole(v, place, min, max) {
    if (!Number.isInteger(v) || v < min || v > max)
      fail(place, show(v) + " is not a whole number from " + min + " to " + max);
    return v;
  }
  function oneOf(v, values, place) {
    if (!values.includes(v)) fail(place, show(v) + " is not one of " + values.join(", "));
    return v;
  }
  function text(v, place) {
    if (typeof v !== "string") fail(place, "not a text");
    return v;
  }

  // The replay as the viewer uses it, or a ReplayError.
  function readReplay(source) {
    let doc;
    try {
      doc = JSON.parse(source);
    } catch (e) {
      if (source.trim() === "" || /end of|unterminated|unexpected end/i.test(e.message))
        fail("byte " + source.length, "the document ends early (the file is cut short): " + e.message);
      fail("", "not JSON: " + e.message);
    }
    if (!isObject(doc)) fail("", "a replay is a JSON object, this is " + show(doc));
    if (!("format" in doc)) fail("", 'no "format": not a ZOLT replay');
    if (doc.format !== "zolt-replay") fail("format", "the format is " + show(doc.format) + ', not "zolt-replay"');
    if (doc.version !== 1) fail("version", "version " + show(doc.version) + " is not known here (this reader reads 1)");

    const arena = field(doc, "arena", "");
    const H = whole(field(arena, "height", "arena"), "arena.height", 1, 10);
    const W = whole(field(arena, "width", "arena"), "arena.width", 1, 20);
    const R = { doc, H, W };
    // A kept game of zolt-match's batch has its number there; its gameNbr is only its seed.
    R.batchGame = doc.batchGame === undefined ? 0 : whole(doc.batchGame, "batchGame", 1, MAX_NUMBER);
    const teams = field(doc, "teams", "");
    R.names = CAMPS.map((c) => text(field(field(teams, c, "teams"), "name", "teams." + c), "teams." + c + ".name"));
    const rules = field(doc, "rules", "");
    R.turns = whole(field(rules, "turns", "rules"), "rules.turns", 1, 10000);
    // A player's steps per turn come from its kind.
    const moves = field(rules, "moves", "rules");
    R.moves = Object.fromEntries(KINDS.map((k) => [k, whole(field(moves, k, "rules.moves"), "rules.moves." + k, 1, 1000)]));
    R.perBonus = Number.isInteger(rules.pointsPerBonus) ? rules.pointsPerBonus : 1;
    R.perKill = Number.isInteger(rules.pointsPerKill) ? rules.pointsPerKill : 2;
    R.perMineKill = Number.isInteger(rules.pointsPerMineKill) ? rules.pointsPerMineKill : 2;

    R.start = readState(R, field(doc, "start", ""), "start");
    R.startEvents = readEvents(R, doc.startEvents === undefined ? [] : doc.startEvents, "startEvents");
    R.endEvents = readEvents(R, doc.endEvents === undefined ? [] : doc.endEvents, "endEvents");
    R.turnList = list(field(doc, "turns", ""), "turns").map((t, i) => readTurn(R, t, i));
    R.result = readResult(R, field(doc, "result", ""));
    checkDeltas(R);
    return R;
  }

  const posText = (p) => "[" + p[0] + ", " + p[1] + "]";

  function readPos(R, v, place) {
    if (!Array.isArray(v) || v.length !== 2 || !Number.isInteger(v[0]) || !Number.isInteger(v[1]))
      fail(place, "a position [row, column] expected, found " + show(v));
    if (v[0] < 1 || v[0] > R.H || v[1] < 1 || v[1] > R.W) fail(place, posText(v) + " lies outside the " + R.H + " x " + R.W + " arena");
    return v;
  }

  function readPlayer(R, p, place) {
    const kind = oneOf(field(p, "kind", place), KINDS, place + ".kind");
    return {
      serial: whole(field(p, "serial", place), place + ".serial", 1, MAX_NUMBER),
      camp: oneOf(field(p, "camp", place), CAMPS, place + ".camp"),
      kind,
      id: whole(field(p, "id", place), place + ".id", 0, MAX_NUMBER),
      pos: readPos(R, field(p, "pos", place), place + ".pos"),
      apples: whole(field(p, "apples", place), place + ".apples", 0, MAX_NUMBER),
      walls: whole(field(p, "walls", place), place + ".walls", 0, MAX_NUMBER),
      moves: R.moves[kind],
    };
  }

  // A list that is left out when empty.
  const optionalList = (obj, key, place) => (obj[key] === undefined ? [] : list(obj[key], place + "." + key));

  // A wall's owner is kept under the cell above or left of it: "x,y,DOWN" or "x,y,RIGHT".
  function ownerKey(R, pos, side, place) {
    readPos(R, pos, place + ".pos");
    oneOf(side, SIDES, place + ".side");
    if (side === "UP") return pos[0] - 1 + "," + pos[1] + ",DOWN";
    if (side === "LEFT") return pos[0] + "," + (pos[1] - 1) + ",RIGHT";
    return pos[0] + "," + pos[1] + "," + side;
  }

  function readState(R, s, place) {
    const rows = list(field(s, "walls", place), place + ".walls");
    if (rows.length !== R.H) fail(place + ".walls", rows.length + " rows where the arena has " + R.H);
    const state = { walls: new Uint8Array(R.H * R.W), owners: new Map(), elements: new Map(), players: [] };
    const rowPattern = new RegExp("^[0-9a-f]{" + R.W + "}$");
    rows.forEach((row, r) => {
      if (typeof row !== "string" || !rowPattern.test(row))
        fail(place + ".walls[" + r + "]", show(row) + " is not " + R.W + " hex digits");
      for (let c = 0; c < R.W; c++) state.walls[r * R.W + c] = parseInt(row[c], 16);
    });
    list(field(s, "owners", place), place + ".owners").forEach((o, i) => {
      const at = place + ".owners[" + i + "]";
      state.owners.set(ownerKey(R, field(o, "pos", at), field(o, "side", at), at), oneOf(field(o, "camp", at), CAMPS, at + ".camp"));
    });
    list(field(s, "elements", place), place + ".elements").forEach((e, i) => {
      const at = place + ".elements[" + i + "]";
      const pos = readPos(R, field(e, "pos", at), at + ".pos");
      state.elements.set(cellIndex(R, pos), oneOf(field(e, "el", at), ELEMENTS, at + ".el"));
    });
    const serials = new Set();
    list(field(s, "players", place), place + ".players").forEach((p, i) => {
      const player = readPlayer(R, p, place + ".players[" + i + "]");
      if (serials.has(player.serial)) fail(place + ".players[" + i + "]", "a second player with serial " + player.serial);
      serials.add(player.serial);
      state.players.push(player);
    });
    return state;
  }

  function readDelta(R, d, place) {
    if (!isObject(d)) fail(place, "not an object");
    const delta = { cells: [], owners: [], players: [], gone: [] };
    optionalList(d, "cells", place).forEach((c, i) => {
      const at = place + ".cells[" + i + "]";
      const el = field(c, "el", at);
      delta.cells.push({
        index: cellIndex(R, readPos(R, field(c, "pos", at), at + ".pos")),
        walls: whole(field(c, "walls", at), at + ".walls", 0, 15),
        el: el === null ? null : oneOf(el, ELEMENTS, at + ".el"),
      });
    });
    optionalList(d, "owners", place).forEach((o, i) => {
      const at = place + ".owners[" + i + "]";
      const camp = field(o, "camp", at);
      delta.owners.push({
        key: ownerKey(R, field(o, "pos", at), field(o, "side", at), at),
        camp: camp === null ? null : oneOf(camp, CAMPS, at + ".camp"),
      });
    });
    optionalList(d, "players", place).forEach((p, i) =>
      delta.players.push(readPlayer(R, p, place + ".players[" + i + "]")));
    optionalList(d, "gone", place).forEach((s, i) =>
      delta.gone.push(whole(s, place + ".gone[" + i + "]", 1, MAX_NUMBER)));
    return delta;
  }

  function readEvents(R, events, place) {
    return list(events, place).map((e, i) => {
      const at = place + "[" + i + "]";
      text(field(e, "type", at), at + ".type");
      if (e.pos !== undefined && e.pos !== null) readPos(R, e.pos, at + ".pos");
      if (e.type === "comment") text(field(e, "text", at), at + ".text");
      if (e.type === "kill") field(e, "victim", at);
      return e;
    });
  }

  function readTurn(R, t, i) {
    const place = "turns[" + i + "]";
    const number = field(t, "turn", place);
    if (number !== i + 1)
      fail(place + ".turn", "turn " + (i + 1) + " expected here, found turn " + show(number) + " (turns go in order from 1, none missing)");
    const turn = {
      number,
      events: readEvents(R, t.events === undefined ? [] : t.events, place + ".events"),
      delta: readDelta(R, field(t, "delta", place), place + ".delta"),
      moves: list(field(t, "moves", place), place + ".moves").map((m, k) => readMove(R, m, place + ".moves[" + k + "]")),
      points: readPoints(field(t, "points", place), place + ".points"),
      statistics: readStatistics(field(t, "statistics", place), place + ".statistics"),
      state: readState(R, field(t, "state", place), place + ".state"),
    };
    return turn;
  }

  function readMove(R, m, place) {
    const path = list(field(m, "path", place), place + ".path");
    if (path.length === 0) fail(place + ".path", "no cell: a path holds at least the start cell");
    path.forEach((p, j) => readPos(R, p, place + ".path[" + j + "]"));
    // The mover's camp, kind and id are those of the player with its serial, set when the moves are checked.
    return {
      serial: whole(field(m, "serial", place), place + ".serial", 1, MAX_NUMBER),
      path,
      events: readEvents(R, m.events === undefined ? [] : m.events, place + ".events"),
      delta: m.delta === undefined ? readDelta(R, {}, place + ".delta") : readDelta(R, m.delta, place + ".delta"),
      place,
    };
  }

  function readPoints(p, place) {
    return CAMPS.map((c) => whole(field(p, c, place), place + "." + c, 0, MAX_NUMBER));
  }

  function readStatistics(s, place) {
    return CAMPS.map((c) => {
      const camp = field(s, c, place);
      const counts = {};
      for (const col of STATS) counts[col.key] = whole(field(camp, col.key, place + "." + c), place + "." + c + "." + col.key, 0, MAX_NUMBER);
      return counts;
    });
  }

  function readResult(R, r) {
    const result = {
      end: oneOf(field(r, "end", "result"), ["PLAYED", "FAILURE", "QUIT"], "result.end"),
      points: readPoints(field(r, "points", "result"), "result.points"),
      winner: r.winner === null || r.winner === undefined ? null : oneOf(r.winner, CAMPS, "result.winner"),
      failure: r.failure === undefined ? null : r.failure,
    };
    if (result.failure !== null) text(field(result.failure, "message", "result.failure"), "result.failure.message");
    return result;
  }

  // ---- States and the delta rule --------------------------------------------------------------

  const cellIndex = (R, pos) => (pos[0] - 1) * R.W + (pos[1] - 1);
  const cellPos = (R, index) => [Math.floor(index / R.W) + 1, (index % R.W) + 1];
  const samePos = (a, b) => a[0] === b[0] && a[1] === b[1];
  const kindRank = (p) => CAMPS.indexOf(p.camp) * KINDS.length + KINDS.indexOf(p.kind);

  function cloneState(s) {
    return {
      walls: s.walls.slice(),
      owners: new Map(s.owners),
      elements: new Map(s.elements),
      players: s.players.map((p) => Object.assign({}, p)),
    };
  }

  // Applies a delta in place; place names it in a message, null when already checked.
  function applyDelta(s, d, place) {
    for (const c of d.cells) {
      s.walls[c.index] = c.walls;
      if (c.el === null) s.elements.delete(c.index);
      else s.elements.set(c.index, c.el);
    }
    for (const o of d.owners) {
      if (o.camp === null) s.owners.delete(o.key);
      else s.owners.set(o.key, o.camp);
    }
    for (const p of d.players) {
      const j = s.players.findIndex((q) => q.serial === p.serial);
      if (j >= 0) {
        s.players[j] = Object.assign({}, p);
        continue;
      }
      // A newcomer joins behind every player of its camp and kind.
      let at = 0;
      s.players.forEach((q, i) => {
        if (kindRank(q) <= kindRank(p)) at = i + 1;
      });
      s.players.splice(at, 0, Object.assign({}, p));
    }
    for (const serial of d.gone) {
      const j = s.players.findIndex((q) => q.serial === serial);
      if (j < 0) {
        if (place !== null) fail(place + ".gone", "player " + serial + " leaves but is not in the arena");
        continue;
      }
      s.players.splice(j, 1);
    }
  }

  // A move: its player first goes to its path's end, then the delta applies (which may put it elsewhere).
  function applyMove(s, m, place) {
    const mover = s.players.find((p) => p.serial === m.serial);
    if (mover !== undefined) mover.pos = m.path[m.path.length - 1];
    applyDelta(s, m.delta, place);
  }

  // What differs between two states, "" when nothing.
  function stateDifference(R, a, b) {
    for (let i = 0; i < a.walls.length; i++)
      if (a.walls[i] !== b.walls[i]) return "the walls of [" + cellPos(R, i) + "]";
    for (let i = 0; i < a.walls.length; i++)
      if (a.elements.get(i) !== b.elements.get(i)) return "the element at [" + cellPos(R, i) + "]";
    if (a.owners.size !== b.owners.size) return "the walls' owners";
    for (const [key, camp] of a.owners) if (b.owners.get(key) !== camp) return "the owner of the wall " + key;
    if (a.players.length !== b.players.length) return "the number of players";
    for (const p of a.players) {
      const q = b.players.find((x) => x.serial === p.serial);
      if (q === undefined) return "player " + p.serial + " (missing)";
      for (const k of ["camp", "kind", "id", "apples", "walls", "moves"]) if (p[k] !== q[k]) return "player " + p.serial + "'s " + k;
      if (!samePos(p.pos, q.pos)) return "player " + p.serial + "'s position";
    }
    return "";
  }

  // The side of `from` towards `to` when a wall stands there, else "".
  const wallBetween = (R, s, from, to) => {
    const side = SIDES.find((d) => from[0] + STEP[d][0] === to[0] && from[1] + STEP[d][1] === to[1]);
    return (s.walls[cellIndex(R, from)] & SIDE_BIT[side]) !== 0 ? side : "";
  };

  // Every turn's deltas lead to its state, and every move goes where it can.
  function checkDeltas(R) {
    const state = cloneState(R.start);
    R.turnList.forEach((turn, i) => {
      const place = "turns[" + i + "]";
      applyDelta(state, turn.delta, place + ".delta");
      turn.moves.forEach((m) => {
        const mover = state.players.find((p) => p.serial === m.serial);
        if (mover === undefined) fail(m.place + ".serial", "there is no player " + m.serial + " at this move");
        m.camp = mover.camp;
        m.kind = mover.kind;
        m.id = mover.id;
        if (!samePos(mover.pos, m.path[0]))
          fail(m.place + ".path[0]", "the path begins at " + posText(m.path[0]) + ", but player " + m.serial + " stands on " + posText(mover.pos));
        const before = cloneState(state);
        applyMove(state, m, m.place + ".delta");
        const end = m.path[m.path.length - 1];
        const listed = m.delta.players.find((p) => p.serial === m.serial);
        const killed = m.events.some((e) => e.type === "kill" && isObject(e.victim) && e.victim.serial === m.serial);
        if (listed !== undefined && !killed && !samePos(listed.pos, end))
          fail(m.place + ".delta", "the delta puts player " + m.serial + " on " + posText(listed.pos) + ", but its path ends on " + posText(end));
        for (let j = 1; j < m.path.length; j++) {
          const from = m.path[j - 1], to = m.path[j];
          const step = "the step from " + posText(from) + " to " + posText(to);
          if (Math.abs(from[0] - to[0]) + Math.abs(from[1] - to[1]) !== 1) fail(m.place + ".path[" + j + "]", step + " is not to a next cell");
          const side = wallBetween(R, before, from, to) && wallBetween(R, state, from, to);
          if (side) fail(m.place + ".path[" + j + "]", step + " goes through the wall " + side + " of " + posText(from));
        }
      });
      const difference = stateDifference(R, state, turn.state);
      if (difference !== "") fail(place + ".state", "the moves do not lead to this state (" + difference + " differs)");
    });
  }

  // ---- Positions: turns and moves ----------------------------------------------------------

  // Every position in order, and each turn's last one.
  function positionsOf(R) {
    const positions = [{ turn: 0, move: 0 }];
    const turnEnd = [0];
    R.turnList.forEach((t) => {
      if (t.events.length > 0 || t.moves.length === 0) positions.push({ turn: t.number, move: 0 });
      t.moves.forEach((m, k) => positions.push({ turn: t.number, move: k + 1 }));
      turnEnd.push(positions.length - 1);
    });
    return { positions, turnEnd };
  }

  function stateAt(R, at) {
    if (at.turn === 0) return R.start;
    const turn = R.turnList[at.turn - 1];
    if (at.move === turn.moves.length) return turn.state;
    const s = cloneState(at.turn === 1 ? R.start : R.turnList[at.turn - 2].state);
    applyDelta(s, turn.delta, null);
    for (let k = 0; k < at.move; k++) applyMove(s, turn.moves[k], null);
    return s;
  }

  const zeroStatistics = () => CAMPS.map(() => Object.fromEntries(STATS.map((c) => [c.key, 0])));

  // The points and statistics at a position: as recorded at a turn's end, and
  // between the previous turn's end and the moves' events within a turn.
  function scoresAt(R, at) {
    if (at.turn === 0) return { points: [0, 0], statistics: zeroStatistics() };
    const turn = R.turnList[at.turn - 1];
    if (at.move === turn.moves.length) return { points: turn.points.slice(), statistics: turn.statistics };
    const before = scoresAt(R, { turn: at.turn - 1, move: at.turn === 1 ? 0 : R.turnList[at.turn - 2].moves.length });
    const points = before.points.slice();
    const statistics = before.statistics.map((s) => Object.assign({}, s));
    for (let k = 0; k < at.move; k++) {
      const m = turn.moves[k];
      const camp = CAMPS.indexOf(m.camp);
      for (const e of m.events) {
        if (e.type === "applesHome" && Number.isInteger(e.points)) {
          points[camp] += e.points;
          statistics[camp].apples += e.points;
        } else if (e.type === "bonusTaken") {
          points[camp] += R.perBonus;
          statistics[camp].bonuses += R.perBonus;
        } else if (e.type === "kill" && isObject(e.victim)) {
          const other = 1 - CAMPS.indexOf(e.victim.camp);
          if (other > 1) continue;
          points[other] += R.perKill;
          if (e.by === "MINE") statistics[other].mines += R.perMineKill;
          else if (isObject(e.killer) && KILLED_KEY[e.victim.kind] && CAMPS.includes(e.killer.camp))
            statistics[CAMPS.indexOf(e.killer.camp)][KILLED_KEY[e.victim.kind]] += R.perKill;
        }
      }
    }
    return { points, statistics };
  }

  // ---- The window's picture --------------------------------------------------------------------

  // A picture of palette indexes with the window service's primitives, so that
  // lines, frames and hatches fall on the window's own pixels.
  class Picture {
    constructor(width, height, background) {
      this.width = width;
      this.height = height;
      this.pixels = new Uint8Array(width * height).fill(background);
      this.background = background;
    }
    plot(x, y, c) {
      if (x >= 0 && y >= 0 && x < this.width && y < this.height && c < 16) this.pixels[y * this.width + x] = c;
    }
    line(x1, y1, x2, y2, c) {
      const dx = Math.abs(x2 - x1), dy = Math.abs(y2 - y1);
      const sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
      let err = dx - dy, x = x1, y = y1;
      for (;;) {
        this.plot(x, y, c);
        if (x === x2 && y === y2) return;
        const e2 = 2 * err;
        if (e2 > -dy) { err -= dy; x += sx; }
        if (e2 < dx) { err += dx; y += sy; }
      }
    }
    // Graph's Rectangle: the outline, and with a fill mask the inside (mask gaps in the background).
    rectangle(x1, y1, x2, y2, c, mask) {
      if (mask) {
        for (let y = y1 + 1; y <= y2 - 1; y++)
          for (let x = x1 + 1; x <= x2 - 1; x++) this.plot(x, y, mask(x, y) ? c : this.background);
      }
      this.line(x1, y1, x2, y1, c);
      this.line(x1, y2, x2, y2, c);
      this.line(x1, y1, x1, y2, c);
      this.line(x2, y1, x2, y2, c);
    }
    put(image, x, y) {
      for (let i = 0; i < image.size; i++)
        for (let j = 0; j < image.size; j++) this.plot(x + j, y + i, image.pixels[i * image.size + j]);
    }
    toImageData(ctx, palette) {
      const data = ctx.createImageData(this.width, this.height);
      for (let i = 0; i < this.pixels.length; i++) {
        const rgb = palette[this.pixels[i]];
        data.data.set([rgb[0], rgb[1], rgb[2], 255], i * 4);
      }
      return data;
    }
  }
  const SOLID = () => true;
  const DIAG1 = (x, y) => ((x + y) & 3) === 0;
  const DIAG2 = (x, y) => ((x - y) & 3) === 0;

  // A picture's 34 x 34 cell image, as the window bakes it: the 32 x 32 picture
  // one pixel in from a border of the background; a player's entry "a" is its camp's colour.
  function cellImage(D, name, background) {
    const picture = D.pictures[name];
    const size = D.window.imageSize;
    const pixels = new Uint8Array(size * size).fill(D.window.background);
    const colors = picture.colors.slice();
    if (background !== null) colors[0] = background;
    picture.rows.forEach((row, i) => {
      for (let j = 0; j < row.length; j++) pixels[(i + 1) * size + j + 1] = colors[row.charCodeAt(j) - 97];
    });
    return { size, pixels };
  }

  // drawNumber of the window: digits 8 pixels wide centred on x, their top at y - 4 + 1.
  function drawNumber(D, pic, x, y, number, color) {
    const digits = String(number);
    const left = x - Math.floor((digits.length * 8) / 2);
    for (let k = 0; k < digits.length; k++) {
      const rows = D.digits[digits.charCodeAt(k) - 48];
      for (let i = 0; i < 8; i++)
        for (let j = 0; j < 8; j++) if (rows[i][j] === "b") pic.plot(left + k * 8 + j + 1, y - 4 + i + 1, color);
    }
  }

  // The count of the players on a cell: white digits on a red patch whose top right
  // corner is (right, top), the cell image's; one pixel of red around the digits.
  const COUNT_DIGITS = 15, COUNT_PATCH = 4;
  function drawCount(D, pic, right, top, n) {
    const digits = String(n);
    const left = right - digits.length * 8 - 1;
    pic.rectangle(left, top, right, top + 9, COUNT_PATCH, SOLID);
    for (let k = 0; k < digits.length; k++) {
      const rows = D.digits[digits.charCodeAt(k) - 48];
      for (let i = 0; i < 8; i++)
        for (let j = 0; j < 8; j++) if (rows[i][j] === "b") pic.plot(left + 1 + k * 8 + j, top + 1 + i, COUNT_DIGITS);
    }
  }

  // ---- The viewer ------------------------------------------------------------------------------

  function start() {
    let D, R;
    try {
      const block = $("window-data");
      D = block ? JSON.parse(block.textContent) : ZOLT_WINDOW_DATA;
    } catch (e) {
      return showMessage("the page's own data is damaged (" + e.message + ")");
    }
    try {
      R = readReplay($("replay").textContent);
    } catch (e) {
      if (!(e instanceof ReplayError)) console.error(e);
      return showMessage(e.message);
    }
    new Viewer(D, R);
  }

  function showMessage(what) {
    $("viewer").hidden = true;
    $("message").hidden = false;
    $("message-text").textContent = what;
    document.title = "ZOLT replay: cannot be shown";
  }

  function element(tag, className, content) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (content !== undefined) e.textContent = content;
    return e;
  }

  function who(p, responsible) {
    const e = element("span", "who " + p.camp + (responsible ? " responsible" : ""));
    e.textContent = p.camp + " " + p.kind + " " + p.id;
    e.title = "serial " + p.serial;
    return e;
  }

  class Viewer {
    constructor(D, R) {
      this.D = D;
      this.R = R;
      const G = D.window;
      const { positions, turnEnd } = positionsOf(R);
      this.positions = positions;
      this.turnEnd = turnEnd;
      this.index = 0;
      this.selected = null;
      this.timer = null;
      this.palette = D.palette.map((h) => [parseInt(h.slice(1, 3), 16), parseInt(h.slice(3, 5), 16), parseInt(h.slice(5, 7), 16)]);

      // The window's geometry.
      this.areaWidth = R.W < G.minArenaColumns ? G.minArenaAreaWidth : R.W * G.cellSize + 5;
      this.areaHeight = R.H * G.cellSize + 5;
      this.width = this.areaWidth + G.extraWidth;
      this.height = this.areaHeight + G.extraHeight;
      this.columns = Math.floor(this.width / G.charWidth);
      this.rows = Math.floor(this.height / G.charHeight);
      this.images = {};
      for (const k of KINDS) {
        const name = k.toLowerCase();
        this.images[name] = CAMPS.map((c, i) => cellImage(D, name, G.playerBackground[i]));
      }
      for (const name of ["apple", "bonus", "mine", "explosion"]) this.images[name] = cellImage(D, name, null);

      const canvas = $("arena");
      canvas.width = this.width;
      canvas.height = this.height;
      this.ctx = canvas.getContext("2d");
      canvas.addEventListener("click", (e) => this.click(e));

      this.layoutPanel();
      this.buildLegend();
      this.setUpControls();
      document.title = "ZOLT replay: " + R.names[0] + " against " + R.names[1];
      $("title").textContent = R.names[0] + " against " + R.names[1];
      $("game").textContent = this.gameLine();
      $("viewer").hidden = false;
      this.go(this.fromHash(), false);
      window.addEventListener("hashchange", () => this.go(this.fromHash(), false));
    }

    gameLine() {
      const R = this.R, r = R.result;
      const game = R.batchGame > 0 ? "game " + R.batchGame + " of the batch, gameNbr " + R.doc.gameNbr : "game " + R.doc.gameNbr;
      const parts = [game, R.H + " x " + R.W + " arena", R.turnList.length + " of " + R.turns + " turns"];
      if (r.end === "PLAYED") parts.push(r.winner + " wins " + r.points[CAMPS.indexOf(r.winner)] + " to " + r.points[1 - CAMPS.indexOf(r.winner)]);
      else if (r.end === "FAILURE") parts.push("ended by a failure");
      else parts.push("quit");
      if (typeof R.doc.engine === "string") parts.push(R.doc.engine);
      return parts.join(" · ");
    }

    // The texts over the window, at its text grid.
    layoutPanel() {
      const G = this.D.window;
      const at = (id, column, row, color) => {
        const e = $(id);
        e.style.left = (column - 1) * G.charWidth + "px";
        e.style.top = (row - 1) * G.charHeight + "px";
        e.style.color = this.D.palette[color];
        return e;
      };
      at("turn-label", 1, 1, 15);
      at("turn", 6, 1, G.turnColor);
      at("score-white", 1, 3, 15);
      at("score-black", 1, 4, 0);
      at("name-white", 1, 5, 15).textContent = this.R.names[0];
      at("name-black", 1, 6, 0).textContent = this.R.names[1];
      ["comment-white", "comment-black", "comment-engine"].forEach((id, line) => {
        at(id, 1, this.rows - (2 - line), G.commentColors[line]).style.left = "0";
      });
      // The statistics: two rows of six counts, each centred under its legend picture.
      this.statCells = CAMPS.map((camp, c) =>
        STATS.map((col, k) => {
          const e = element("span", "text");
          e.style.left = this.legendLeft(k) + 1 + "px";
          e.style.width = "32px";
          e.style.textAlign = "center";
          e.style.top = (c + 2) * G.charHeight + "px";
          e.style.color = this.D.palette[c === 0 ? 15 : 0];
          e.title = camp + ": points for " + col.what;
          $("panel-text").appendChild(e);
          return e;
        }));
    }

    legendLeft(k) {
      return Math.floor((this.columns * this.D.window.charWidth) / 2) + k * this.D.window.legendStep;
    }

    buildLegend() {
      const add = (image, label, count) => {
        const figure = element("figure");
        const c = document.createElement("canvas");
        const pic = new Picture(image.size, image.size, this.D.window.background);
        pic.put(image, 0, 0);
        if (count) drawCount(this.D, pic, image.size - 1, 0, count);
        c.width = c.height = image.size;
        c.getContext("2d").putImageData(pic.toImageData(c.getContext("2d"), this.palette), 0, 0);
        figure.appendChild(c);
        figure.appendChild(element("figcaption", "", label));
        $("legend").appendChild(figure);
      };
      for (const k of KINDS)
        CAMPS.forEach((c, i) => add(this.images[k.toLowerCase()][i], c.toLowerCase() + " " + k.toLowerCase() + (k === "GHOST" ? " (its id)" : "")));
      add(this.images.apple, "apple");
      add(this.images.bonus, "bonus");
      add(this.images.mine, "mine");
      add(this.images.explosion, "a mine exploding");
      add(this.images.eater[0], "3 players on one cell, one shown", 3);
      const walls = element("p", "keys",
        "White lines are walls; the inner sides of the corner cells mark the homes (WHITE's at the top, in white; BLACK's at the bottom, in black). " +
        "The player that moved last has a frame (black for WHITE, white for BLACK) and its path in yellow; the selected cell a magenta frame. " +
        "Above the arena: the turn, both camps' points (WHITE's first) and where they came from, under the pictures of the legend.");
      $("legend").appendChild(walls);
    }

    setUpControls() {
      const last = this.positions.length - 1;
      $("first").onclick = () => this.go(0);
      $("last").onclick = () => this.go(last);
      $("prev-move").onclick = () => this.go(this.index - 1);
      $("next-move").onclick = () => this.go(this.index + 1);
      $("prev-turn").onclick = () => this.stepTurn(-1);
      $("next-turn").onclick = () => this.stepTurn(1);
      $("play").onclick = () => this.togglePlay();
      $("speed").onchange = () => this.restartTimer();
      const slider = $("slider");
      slider.max = String(this.R.turnList.length);
      slider.oninput = () => this.go(this.turnEnd[Number(slider.value)]);
      const jump = $("jump");
      jump.max = String(this.R.turnList.length);
      const goJump = () => {
        const n = Number(jump.value);
        if (Number.isInteger(n)) this.goTurn(n);
      };
      $("go").onclick = goJump;
      jump.onkeydown = (e) => {
        if (e.key === "Enter") goJump();
      };
      document.addEventListener("keydown", (e) => this.key(e));
    }

    key(e) {
      if (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement) return;
      const handled = {
        " ": () => this.togglePlay(),
        ArrowRight: () => (e.shiftKey ? this.stepTurn(1) : this.go(this.index + 1)),
        ArrowLeft: () => (e.shiftKey ? this.stepTurn(-1) : this.go(this.index - 1)),
        PageDown: () => this.stepTurn(1),
        PageUp: () => this.stepTurn(-1),
        Home: () => this.go(0),
        End: () => this.go(this.positions.length - 1),
        "+": () => this.changeSpeed(1),
        "-": () => this.changeSpeed(-1),
      }[e.key];
      if (handled === undefined) return;
      e.preventDefault();
      handled();
    }

    changeSpeed(by) {
      const speed = $("speed");
      speed.selectedIndex = Math.min(speed.options.length - 1, Math.max(0, speed.selectedIndex + by));
      this.restartTimer();
    }

    togglePlay() {
      if (this.timer !== null) return this.stop();
      if (this.index >= this.positions.length - 1) this.go(0);
      $("play").textContent = "Pause";
      this.timer = 0;
      this.restartTimer();
    }

    stop() {
      if (this.timer) clearInterval(this.timer);
      this.timer = null;
      $("play").textContent = "Play";
    }

    restartTimer() {
      if (this.timer === null) return;
      if (this.timer) clearInterval(this.timer);
      this.timer = setInterval(() => {
        if (this.index >= this.positions.length - 1) return this.stop();
        this.go(this.index + 1);
      }, 1000 / Number($("speed").value));
    }

    // A turn's end, forwards or backwards from the position shown.
    stepTurn(by) {
      const at = this.positions[this.index];
      const onEnd = this.turnEnd[at.turn] === this.index;
      let turn = at.turn + by;
      if (by < 0 && !onEnd) turn = at.turn - 1;
      this.goTurn(turn);
    }

    goTurn(turn) {
      this.go(this.turnEnd[Math.max(0, Math.min(this.R.turnList.length, turn))]);
    }

    // "#turn=N": the state after turn N; "#turn=N&move=K": after its K-th move.
    fromHash() {
      const m = /(?:^#|&)turn=(\d+)/.exec(location.hash);
      const turn = m ? Math.min(Number(m[1]), this.R.turnList.length) : 0;
      const k = /&move=(\d+)/.exec(location.hash);
      if (k && turn > 0) {
        const at = this.positions.findIndex((p) => p.turn === turn && p.move === Number(k[1]));
        if (at >= 0) return at;
      }
      return this.turnEnd[turn];
    }

    go(index, keepHash) {
      this.index = Math.max(0, Math.min(this.positions.length - 1, index));
      const at = this.positions[this.index];
      this.at = at;
      this.state = stateAt(this.R, at);
      this.scores = scoresAt(this.R, at);
      this.draw();
      this.showPanel();
      this.showLog();
      this.showInspect();
      this.drawChart();
      if (keepHash !== false && this.turnEnd[at.turn] === this.index) history.replaceState(null, "", "#turn=" + at.turn);
    }

    // The move shown last, or null at a turn's start.
    currentMove() {
      if (this.at.turn === 0 || this.at.move === 0) return null;
      return this.R.turnList[this.at.turn - 1].moves[this.at.move - 1];
    }

    draw() {
      const D = this.D, G = D.window, R = this.R, s = this.state;
      const pic = new Picture(this.width, this.height, G.background);
      // The legend pictures; their players stand on the background.
      STATS.forEach((col, k) => {
        const kind = KINDS.find((x) => x.toLowerCase() === col.picture);
        pic.put(kind ? cellImage(D, col.picture, G.background) : this.images[col.picture], this.legendLeft(k), 0);
      });
      // Score bars and the turn bar.
      const barWidth = Math.floor(this.width / 3);
      const [white, black] = this.scores.points.map((p) => Math.floor((p * barWidth) / G.fullBarPoints));
      pic.rectangle(40, 34, barWidth + 42, 46, 15, null);
      pic.rectangle(41, 35, white + 41, 44, 15, DIAG2);
      pic.rectangle(40, 49, barWidth + 42, 61, 15, null);
      pic.rectangle(41, 50, black + 41, 59, 0, DIAG1);
      const turnX = Math.floor((this.width * this.at.turn) / R.turns);
      pic.rectangle(turnX + 1, 99, this.width, 103, 7, SOLID);
      pic.rectangle(0, 99, turnX, 103, 4, SOLID);
      // The cells: a player, or else the element.
      const cell = G.cellSize, top = G.arenaTop;
      const shown = new Map();
      for (const p of s.players) {
        const i = cellIndex(R, p.pos);
        if (!shown.has(i)) shown.set(i, p);
      }
      for (let r = 1; r <= R.H; r++)
        for (let c = 1; c <= R.W; c++) {
          const i = cellIndex(R, [r, c]);
          const x = (c - 1) * cell + 1, y = (r - 1) * cell + top + 1;
          const p = shown.get(i);
          if (p) {
            pic.put(this.images[p.kind.toLowerCase()][CAMPS.indexOf(p.camp)], x, y);
            if (p.kind === "GHOST") drawNumber(D, pic, (c - 1) * cell + 15, (r - 1) * cell + top + 24, p.id, 0);
          } else if (s.elements.has(i)) {
            pic.put(this.images[s.elements.get(i).toLowerCase()], x, y);
          }
        }
      // Where a mine went off in the move shown.
      const move = this.currentMove();
      if (move)
        for (const e of move.events)
          if (e.type === "mineExploded" && Array.isArray(e.pos) && !shown.has(cellIndex(R, e.pos)))
            pic.put(this.images.explosion, (e.pos[1] - 1) * cell + 1, (e.pos[0] - 1) * cell + top + 1);
      // The walls, then the homes' inner sides.
      const side = (c, r, d, color) => {
        const x0 = (c - 1) * cell, y0 = top + (r - 1) * cell;
        if (d === "UP") pic.line(x0, y0, x0 + cell, y0, color);
        if (d === "RIGHT") pic.line(x0 + cell, y0, x0 + cell, y0 + cell, color);
        if (d === "DOWN") pic.line(x0, y0 + cell, x0 + cell, y0 + cell, color);
        if (d === "LEFT") pic.line(x0, y0, x0, y0 + cell, color);
      };
      for (let r = 1; r <= R.H; r++)
        for (let c = 1; c <= R.W; c++)
          for (const d of SIDES) if (s.walls[cellIndex(R, [r, c])] & SIDE_BIT[d]) side(c, r, d, G.wallColor);
      side(1, 1, "RIGHT", 15);
      side(1, 1, "DOWN", 15);
      side(R.W, 1, "LEFT", 15);
      side(R.W, 1, "DOWN", 15);
      side(1, R.H, "RIGHT", 0);
      side(1, R.H, "UP", 0);
      side(R.W, R.H, "LEFT", 0);
      side(R.W, R.H, "UP", 0);
      // The coordinates.
      for (let i = 1; i <= R.W; i++) drawNumber(D, pic, (i - 1) * cell + 19, R.H * cell + 112, i, 15);
      for (let i = 1; i <= R.H; i++) drawNumber(D, pic, R.W * cell + 9, (i - 1) * cell + 126, i, 15);
      // The move shown: its path through the cells' middles and its player's frame.
      if (move) {
        const middle = (p) => [(p[1] - 1) * cell + 17, top + (p[0] - 1) * cell + 17];
        for (let j = 1; j < move.path.length; j++) {
          const [x1, y1] = middle(move.path[j - 1]), [x2, y2] = middle(move.path[j]);
          pic.line(x1, y1, x2, y2, 14);
          pic.line(x1 + (y1 === y2 ? 0 : 1), y1 + (y1 === y2 ? 1 : 0), x2 + (y1 === y2 ? 0 : 1), y2 + (y1 === y2 ? 1 : 0), 14);
        }
        const mover = s.players.find((p) => p.serial === move.serial);
        if (mover) this.frame(pic, mover.pos, move.camp === "WHITE" ? 0 : 15);
      }
      if (this.selected) this.frame(pic, this.selected, 13);
      // A cell's picture shows one of its players; where several stand (the homes, at the
      // start) their count goes over it, after the frames so that it stays whole.
      const counts = new Map();
      for (const p of s.players) {
        const i = cellIndex(R, p.pos);
        counts.set(i, (counts.get(i) || 0) + 1);
      }
      for (const [i, n] of counts) {
        if (n < 2) continue;
        const [r, c] = cellPos(R, i);
        drawCount(D, pic, c * cell - 1, (r - 1) * cell + top + 1, n);
      }
      this.ctx.putImageData(pic.toImageData(this.ctx, this.palette), 0, 0);
    }

    // PlotBorder of the window: two outlines just inside the cell.
    frame(pic, pos, color) {
      const G = this.D.window;
      const x0 = (pos[1] - 1) * G.cellSize + 1, y0 = (pos[0] - 1) * G.cellSize + G.arenaTop + 1;
      pic.rectangle(x0, y0, x0 + 32, y0 + 32, color, null);
      pic.rectangle(x0 + 1, y0 + 1, x0 + 31, y0 + 31, color, null);
    }

    showPanel() {
      $("turn").textContent = String(this.at.turn);
      $("score-white").textContent = String(this.scores.points[0]);
      $("score-black").textContent = String(this.scores.points[1]);
      this.statCells.forEach((row, c) => row.forEach((e, k) => (e.textContent = String(this.scores.statistics[c][STATS[k].key]))));
      // The comment lines: each camp's last comment of the turn so far, the engine's line for a failure.
      const lines = ["", "", ""];
      const take = (events) => {
        for (const e of events) {
          if (e.type === "comment") {
            const line = CAMPS.indexOf(e.camp);
            lines[line < 0 ? 2 : line] = e.text;
          } else if (e.type === "failure" && typeof e.message === "string") lines[2] = e.message;
        }
      };
      const last = this.index === this.positions.length - 1;
      if (this.at.turn === 0) take(this.R.startEvents);
      else {
        const turn = this.R.turnList[this.at.turn - 1];
        take(turn.events);
        for (let k = 0; k < this.at.move; k++) take(turn.moves[k].events);
      }
      if (last) take(this.R.endEvents);
      if (last && this.R.result.failure && typeof this.R.result.failure.message === "string") lines[2] = this.R.result.failure.message;
      ["comment-white", "comment-black", "comment-engine"].forEach((id, i) => ($(id).textContent = lines[i]));

      const turns = this.R.turnList.length;
      $("slider").value = String(this.at.turn);
      if (document.activeElement !== $("jump")) $("jump").value = String(this.at.turn);
      const move = this.currentMove();
      const turn = this.at.turn === 0 ? null : this.R.turnList[this.at.turn - 1];
      let where;
      if (this.at.turn === 0) where = "Turn 0: the start, before turn 1";
      else if (this.at.move === 0) where = "Turn " + this.at.turn + " of " + turns + ": the births, before the first move";
      else where = "Turn " + this.at.turn + " of " + turns + ", move " + this.at.move + " of " + turn.moves.length + ": " + move.camp + " " + move.kind + " " + move.id;
      if (this.turnEnd[this.at.turn] === this.index && this.at.turn > 0) where += " (the turn's end)";
      $("position").textContent = where;
    }

    // The turn's events, move by move; the move shown is marked and the later ones dimmed.
    showLog() {
      const log = $("log");
      log.textContent = "";
      const players = new Map();
      const remember = (s) => s.players.forEach((p) => players.set(p.serial, p));
      const item = (className, index, parts) => {
        const li = element("li", className);
        for (const p of parts) li.appendChild(typeof p === "string" ? document.createTextNode(p) : p);
        if (index !== null) li.onclick = () => this.go(index);
        log.appendChild(li);
        return li;
      };
      if (this.at.turn === 0) {
        remember(this.R.start);
        if (this.R.startEvents.length === 0) item("event", null, ["Nothing before turn 1."]);
        for (const e of this.R.startEvents) item("event", null, this.describe(e, null, players));
        return;
      }
      const turn = this.R.turnList[this.at.turn - 1];
      const firstIndex = this.positions.findIndex((p) => p.turn === this.at.turn);
      remember(this.at.turn === 1 ? this.R.start : this.R.turnList[this.at.turn - 2].state);
      remember(turn.state);
      turn.delta.players.forEach((p) => players.set(p.serial, p));
      if (turn.events.length > 0) {
        const li = item("move" + (this.at.move === 0 ? " current" : ""), firstIndex, ["Before the first move"]);
        li.title = "births and random walls";
        for (const e of turn.events) item("event", firstIndex, this.describe(e, null, players));
      }
      turn.moves.forEach((m, k) => {
        const index = this.turnEnd[this.at.turn] - (turn.moves.length - 1 - k);
        const state = k + 1 === this.at.move ? " current" : k + 1 > this.at.move ? " later" : "";
        const from = m.path[0], to = m.path[m.path.length - 1];
        const steps = m.path.length - 1;
        const li = item("move" + state, index, [
          who(m, false),
          " " + (steps === 0 ? "stays at [" + from + "]" : "[" + from + "] to [" + to + "], " + steps + (steps === 1 ? " step" : " steps")),
        ]);
        if (state === " current") li.setAttribute("aria-current", "step");
        for (const e of m.events) item("event" + (k + 1 > this.at.move ? " later" : ""), index, this.describe(e, m, players));
      });
      const current = log.querySelector(".current");
      if (current) current.scrollIntoView({ block: "nearest" });
    }

    // An event as parts of a line: texts, and players named by camp, kind and id; the
    // player responsible for the event is highlighted.
    describe(e, mover, players) {
      const named = (p, responsible) => (isObject(p) && CAMPS.includes(p.camp) ? who(p, responsible) : "a player");
      const bySerial = (serial) => players.get(serial) || { serial, camp: "?", kind: "player", id: serial };
      const at = Array.isArray(e.pos) ? " at [" + e.pos + "]" : "";
      const moverPart = mover ? [who(mover, true), " "] : [];
      switch (e.type) {
        case "birth":
          return [named(e, false), " is born" + at];
        case "elementBirth":
          return ["a" + (e.el === "APPLE" ? "n apple" : e.el === "BONUS" ? " bonus" : " " + String(e.el).toLowerCase()) + " appears" + at];
        case "appleTaken":
          return moverPart.concat(["takes an apple" + at + " (carries " + e.apples + ")"]);
        case "applesHome":
          return moverPart.concat(["brings " + e.apples + " apple" + (e.apples === 1 ? "" : "s") + " home" + at + ": " + e.points + " points"]);
        case "bonusTaken":
          return moverPart.concat(["takes a bonus" + at]);
        case "mineLaid":
          return moverPart.concat(["lays a mine" + at + (e.random ? " (not where its team asked)" : "")]);
        case "mineNotLaid":
          return moverPart.concat(["finds no cell for its mine"]);
        case "kill": {
          const home = Array.isArray(e.home) ? ", back to [" + e.home + "]" : ", removed";
          if (e.by === "MINE") return [named(e.victim, false), " is killed by a mine" + at + home];
          return [named(e.killer, true), " kills ", named(e.victim, false), at + home];
        }
        case "applesScattered":
          return ["the apples fall to " + (Array.isArray(e.to) ? e.to.map((p) => "[" + p + "]").join(" ") : "") + (e.lost ? "; " + e.lost + " lost" : "")];
        case "mineExploded":
          return moverPart.concat([
            "sets off the mine" + at + (Array.isArray(e.walls) && e.walls.length ? ": walls " + e.walls.join(", ") + " blown away, given to " + e.camp : ""),
            e.receiver !== null && e.receiver !== undefined ? " (" + "to " : "",
            e.receiver !== null && e.receiver !== undefined ? named(bySerial(e.receiver), false) : "",
            e.receiver !== null && e.receiver !== undefined ? ")" : "",
          ]);
        case "wallPut":
          return moverPart.concat(["puts a wall" + at + " on its " + e.side + " side"]);
        case "randomWall":
          return ["a random wall" + at + " " + e.side + " for " + e.camp + " (" + (e.cause === "mine" ? "for walls blown away" : "a refused wall") + ")"];
        case "noRandomWall":
          return ["no side could take a random wall for " + e.camp];
        case "comment":
          return [CAMPS.includes(e.camp) ? e.camp + " says: " : "says: ", element("span", "text-data", e.text)];
        case "failure":
          return ["failure: ", element("span", "text-data", typeof e.message === "string" ? e.message : "")];
        default:
          return [String(e.type) + at];
      }
    }

    click(e) {
      const G = this.D.window, R = this.R;
      const rect = e.target.getBoundingClientRect();
      const x = ((e.clientX - rect.left) * this.width) / rect.width;
      const y = ((e.clientY - rect.top) * this.height) / rect.height - G.arenaTop;
      const r = Math.floor(y / G.cellSize) + 1, c = Math.floor(x / G.cellSize) + 1;
      this.selected = y >= 0 && r >= 1 && r <= R.H && c >= 1 && c <= R.W ? [r, c] : null;
      this.draw();
      this.showInspect();
    }

    showInspect() {
      const box = $("inspect");
      if (!this.selected) return;
      const R = this.R, s = this.state, pos = this.selected;
      box.textContent = "";
      const line = (parts) => {
        const p = element("p");
        for (const part of parts) p.appendChild(typeof part === "string" ? document.createTextNode(part) : part);
        box.appendChild(p);
      };
      const home = (pos[0] === 1 || pos[0] === R.H) && (pos[1] === 1 || pos[1] === R.W) ? (pos[0] === 1 ? " (WHITE's home)" : " (BLACK's home)") : "";
      line(["Cell [" + pos + "]: row " + pos[0] + ", column " + pos[1] + home]);
      const mask = s.walls[cellIndex(R, pos)];
      const walls = SIDES.filter((d) => mask & SIDE_BIT[d]).map((d) => {
        const owner = s.owners.get(ownerKey(R, pos, d, ""));
        return d.toLowerCase() + (owner ? " (" + owner + "'s)" : "");
      });
      line(["Walls: " + (walls.length ? walls.join(", ") : "none")]);
      const el = s.elements.get(cellIndex(R, pos));
      line(["Element: " + (el ? el.toLowerCase() : "none")]);
      const here = s.players.filter((p) => samePos(p.pos, pos));
      if (here.length === 0) line(["No player."]);
      for (const p of here)
        line([who(p, false), ": serial " + p.serial + ", carries " + p.apples + " apple" + (p.apples === 1 ? "" : "s") + ", " + p.walls + " wall" + (p.walls === 1 ? "" : "s") + " to put, " + p.moves + " moves a turn"]);
    }

    // Both camps' points after each turn; the turn shown marked.
    drawChart() {
      const canvas = $("chart");
      const ctx = canvas.getContext("2d");
      const P = this.palette.map((c) => "rgb(" + c.join(",") + ")");
      const turns = this.R.turnList;
      const w = canvas.width, h = canvas.height, left = 30, bottom = h - 16, right = w - 8, topY = 8;
      let most = 10;
      for (const t of turns) most = Math.max(most, t.points[0], t.points[1]);
      const xOf = (t) => left + ((right - left) * t) / Math.max(1, this.R.turns);
      const yOf = (p) => bottom - ((bottom - topY) * p) / most;
      ctx.fillStyle = P[2];
      ctx.fillRect(0, 0, w, h);
      ctx.strokeStyle = P[7];
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.moveTo(left, topY);
      ctx.lineTo(left, bottom);
      ctx.lineTo(right, bottom);
      ctx.stroke();
      ctx.fillStyle = P[15];
      ctx.font = "11px sans-serif";
      ctx.fillText(String(most), 2, topY + 8);
      ctx.fillText("0", 2, bottom);
      ctx.fillText("turn " + this.R.turns, right - 44, h - 3);
      CAMPS.forEach((camp, c) => {
        ctx.strokeStyle = P[c === 0 ? 15 : 0];
        ctx.lineWidth = 2;
        ctx.beginPath();
        ctx.moveTo(xOf(0), yOf(0));
        turns.forEach((t, i) => ctx.lineTo(xOf(i + 1), yOf(t.points[c])));
        ctx.stroke();
      });
      ctx.strokeStyle = P[4];
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.moveTo(xOf(this.at.turn) + 0.5, topY);
      ctx.lineTo(xOf(this.at.turn) + 0.5, bottom);
      ctx.stroke();
    }
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
