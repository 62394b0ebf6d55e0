// The ratings test's independent side: the npm package openskill, pinned in
// tools/node (tools/setup.sh installs it there), plays the games it is given
// and prints what it makes of each one, so that the C++ model can be held to
// it after every game.
//
// Standard input: a first line "mu sigma beta kappa tau players", then one
// game a line, "white black outcome", the players by their index from 0 and
// the outcome W (white won), B (black won) or D (a draw). Every player starts
// at the package's own rating() for those settings.
//
// Standard output, one line a game, each number with 17 significant digits:
// predictDraw and predictWin (white's) on the ratings going into the game,
// then white's and black's mu and sigma after it by Plackett-Luce (the
// package's default model), then the same by Bradley-Terry full.
//
// Exits with 77 where the package is not installed, so that the test can
// tell a missing package from a fault.
"use strict";

const fs = require("fs");
const path = require("path");
const { createRequire } = require("module");

const fromTools = createRequire(path.join(__dirname, "..", "..", "tools", "node", "package.json"));
let openskill, models;
try {
    openskill = fromTools("openskill");
    models = fromTools("openskill/models");
} catch (error) {
    process.stderr.write("openskill is not installed in tools/node (tools/setup.sh installs it): " + error.message + "\n");
    process.exit(77);
}

const lines = fs.readFileSync(0, "utf8").split("\n").filter((line) => line.trim() !== "");
const [mu, sigma, beta, kappa, tau, players] = lines[0].trim().split(/\s+/).map(Number);
const options = { mu, sigma, beta, kappa, tau };
const ranks = { W: [1, 2], B: [2, 1], D: [1, 1] };

// Each model keeps its own ratings, so that neither borrows the other's.
const byPl = [], byBt = [];
for (let p = 0; p < players; p += 1) {
    byPl.push(openskill.rating({}, options));
    byBt.push(openskill.rating({}, options));
}

const out = [];
const fixed = (x) => x.toPrecision(17);
for (const line of lines.slice(1)) {
    const [whiteWord, blackWord, outcome] = line.trim().split(/\s+/);
    const white = Number(whiteWord), black = Number(blackWord);
    const rank = ranks[outcome];
    if (rank === undefined || !(white in byPl) || !(black in byPl) || white === black) {
        process.stderr.write("a game the check cannot read: " + line + "\n");
        process.exit(2);
    }
    const teams = [[byPl[white]], [byPl[black]]];
    const quality = openskill.predictDraw(teams, options);
    const win = openskill.predictWin(teams, options)[0];
    const [[plWhite], [plBlack]] = openskill.rate(teams, { ...options, rank });
    const [[btWhite], [btBlack]] = openskill.rate([[byBt[white]], [byBt[black]]],
        { ...options, rank, model: models.bradleyTerryFull });
    byPl[white] = plWhite;
    byPl[black] = plBlack;
    byBt[white] = btWhite;
    byBt[black] = btBlack;
    out.push([quality, win, plWhite.mu, plWhite.sigma, plBlack.mu, plBlack.sigma,
        btWhite.mu, btWhite.sigma, btBlack.mu, btBlack.sigma].map(fixed).join(" "));
}
process.stdout.write(out.join("\n") + (out.length ? "\n" : ""));
