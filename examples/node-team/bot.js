// bot.js: your team. Each player walks straight on until a wall or the other
// camp's home is in its way, then turns clockwise; the eater says hello once.
'use strict';
const zolt = require('./zolt');

function walk(prop, view) {
  const steps = [];
  let pos = prop.pos;
  let dir = 'UP';
  for (let step = 0; step < prop.nbrMoves; step++) {
    let turns = 0;
    while ((zolt.isWall(pos, dir) || zolt.toOppositeHome(prop.camp, pos, dir)) && turns < 4) {
      dir = zolt.incDir(dir);
      turns++;
    }
    if (turns === 4) break; // boxed in
    pos = zolt.move(pos, dir);
    steps.push(dir);
  }
  return steps;
}

function start(camp, opponent) { console.log(`playing ${camp} against ${opponent}`); }
function end(weWin) { zolt.giveComment(weWin ? 'We walked to victory' : 'We walked'); }

zolt.play('The Node Walkers', { EATER: walk, GHOST: walk, HUNTER: walk, EXPLORER: walk }, start, end);
