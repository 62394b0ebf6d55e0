// The ladder's pages kept up to date without reloading: a table marked
// data-live is rebuilt from the JSON at that address every few seconds.
// Every text goes in as text (textContent), never as markup.
"use strict";

(function () {
  const POLL_MS = 4000;

  function cell(row, text, href) {
    const td = document.createElement("td");
    if (href) {
      const a = document.createElement("a");
      a.href = href;
      a.textContent = text;
      td.appendChild(a);
    } else {
      td.textContent = text;
    }
    row.appendChild(td);
  }

  const fixed = (value, decimals) => Number(value).toFixed(decimals);
  const rating = (mu, sigma) => fixed(mu, 1) + " \u00b1 " + fixed(sigma, 1);

  function fill(tbody, items, makeRow) {
    const rows = document.createDocumentFragment();
    items.forEach((item, i) => {
      const row = document.createElement("tr");
      makeRow(row, item, i);
      rows.appendChild(row);
    });
    tbody.replaceChildren(rows);
  }

  function showStandings(table, data) {
    fill(table.tBodies[0], data.standings, (row, s, i) => {
      cell(row, String(i + 1));
      cell(row, s.name, "/team/" + s.team);
      cell(row, s.entrant);
      cell(row, rating(s.mu, s.sigma));
      cell(row, fixed(s.ordinal, 1));
      cell(row, String(s.games));
      cell(row, s.games === 0 ? "\u2013" : fixed((100 * s.wins) / s.games, 0) + " %");
      cell(row, "v" + s.lastVersion + " " + s.lastStatus);
    });
    const none = document.getElementById("no-teams");
    if (none) none.hidden = data.standings.length > 0;
  }

  function dateText(seconds) {
    return new Date(seconds * 1000).toISOString().slice(0, 16).replace("T", " ");
  }

  function showTeam(table, data) {
    const own = table.dataset.own === "1";
    fill(table.tBodies[0], data.versions, (row, v) => {
      cell(row, "v" + v.number, own ? "/version/" + v.id : null);
      cell(row, v.status);
      cell(row, rating(v.mu, v.sigma));
      cell(row, String(v.games));
      cell(row, String(v.wins));
      cell(row, dateText(v.created));
    });
    const recent = document.getElementById("recent");
    if (!recent) return;
    fill(recent.tBodies[0], data.recent, (row, g) => {
      cell(row, String(g.game), "/game/" + g.game);
      cell(row, g.white + " v" + g.whiteVersion);
      cell(row, g.black + " v" + g.blackVersion);
      cell(row, g.whitePoints + " : " + g.blackPoints);
      cell(row, g.winner);
      cell(row, g.arena);
      cell(row, g.failure);
    });
  }

  function poll(table) {
    const address = table.dataset.live;
    const show = table.id === "standings" ? showStandings : showTeam;
    const once = () =>
      fetch(address, { credentials: "same-origin", cache: "no-store" })
        .then((answer) => (answer.ok ? answer.json() : null))
        .then((data) => {
          if (data) {
            show(table, data);
            table.dataset.updated = String(Date.now());
          }
        })
        .catch(() => {}) // the server is away for a moment: the next poll tries again
        .finally(() => setTimeout(once, POLL_MS));
    setTimeout(once, POLL_MS);
  }

  document.querySelectorAll("table[data-live]").forEach(poll);
})();
