// The script keeps each page live over its WebSocket. A node's screen is a
// <pre class="screen"> of rows, each row's markup the .html dump's, as the
// server sends it.
#include "tools/owls_web/assets.h"

namespace owls::web {

// The body's data-page picks bulletin, nodes or node to run. Each gets its data through live,
// which opens a new socket a second after a close unless stop was called; what is sent while the
// socket is not open is dropped. A screen message gives the row count and [row, markup] pairs, and
// rows not listed keep their picture. That markup is set as innerHTML, so text inside it must
// arrive escaped. Keys go out only while mine is true, which a lost socket clears: Shift+F3 sends
// "k shift-f3", a plain x sends "t x". The text must not contain the raw string's closing mark.
const char kScript[] = R"JS('use strict';
(() => {
  const body = document.body;
  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';

  // A socket that comes back after a break, until the page says stop.
  function live(path, onMessage, onState) {
    let ws = null, stopped = false;
    const open = () => {
      ws = new WebSocket(scheme + location.host + path);
      ws.onmessage = (e) => onMessage(JSON.parse(e.data));
      ws.onopen = () => onState && onState(true);
      ws.onclose = () => {
        if (onState) onState(false);
        if (!stopped) setTimeout(open, 1000);
      };
    };
    open();
    return {
      send: (text) => ws && ws.readyState === 1 && ws.send(text),
      stop: () => { stopped = true; if (ws) ws.close(); },
    };
  }

  // A screen of rows, each a span holding the row as the server drew it
  // (the .html dump's markup).
  function screen(holder) {
    const pre = document.createElement('pre');
    pre.className = 'screen';
    holder.replaceChildren(pre);
    const rows = [];
    const fit = (n) => {
      while (rows.length < n) {
        if (rows.length) pre.appendChild(document.createTextNode('\n'));
        const row = document.createElement('span');
        row.dataset.row = rows.length;
        pre.appendChild(row);
        rows.push(row);
      }
      while (rows.length > n) {
        const row = rows.pop();
        if (row.previousSibling) row.previousSibling.remove();
        row.remove();
      }
    };
    return (message) => {
      fit(message.rows);
      for (const [r, html] of message.d) {
        if (r < rows.length) rows[r].innerHTML = html;
      }
    };
  }

  function bulletin() {
    live('/ws/callers', (m) => {
      document.getElementById('bulletin').innerHTML = m.screen;
      document.getElementById('callers-text').innerHTML = m.callers;
    });
  }

  function nodes() {
    const list = document.getElementById('nodes');
    const shown = new Map();
    live('/ws/nodes', (m) => {
      const now = new Set();
      for (const n of m.nodes) {
        now.add(n.node);
        let card = shown.get(n.node);
        if (!card) {
          const li = document.createElement('li');
          li.dataset.node = n.node;
          const a = document.createElement('a');
          a.href = '/node/' + n.node;
          const facts = document.createElement('span');
          facts.className = 'facts';
          const picture = document.createElement('div');
          picture.className = 'mini';
          a.append(facts, picture);
          li.append(a);
          list.append(li);
          const draw = screen(picture);
          const feed = live('/ws/node/' + n.node, (s) => { if (s.t === 'screen') draw(s); });
          card = { li, facts, feed };
          shown.set(n.node, card);
        }
        card.facts.textContent = 'Node ' + n.node + ' · ' + n.caller + ' · ' + n.left + ' left · ' + n.state;
      }
      for (const [node, card] of shown) {
        if (!now.has(node)) {
          card.feed.stop();
          card.li.remove();
          shown.delete(node);
        }
      }
      document.getElementById('status').textContent =
        m.nodes.length ? '' : 'No node serves a console now.';
    });
  }

  function node() {
    const status = document.getElementById('status');
    const keyboard = document.getElementById('keyboard');
    const take = document.getElementById('take'), give = document.getElementById('give');
    const holder = document.getElementById('screen');
    const draw = screen(holder);
    let mine = false;
    const feed = live('/ws/node/' + body.dataset.node, (m) => {
      if (m.t === 'screen') draw(m);
      if (m.t === 'keyboard') {
        mine = m.mine;
        keyboard.textContent = m.mine ? 'You hold the keyboard.'
          : m.text ? m.text[0].toUpperCase() + m.text.slice(1) + '.' : 'Nobody holds the keyboard.';
        take.hidden = !m.free;
        give.hidden = !m.mine;
      }
      if (m.t === 'end' || m.t === 'refused') {
        status.textContent = m.text;
        feed.stop();
      }
    }, (up) => { if (!up) mine = false; });
    take.onclick = () => { feed.send('take'); holder.focus(); };
    give.onclick = () => feed.send('give');
    for (const b of document.querySelectorAll('#keys button')) {
      b.onclick = () => { if (mine) feed.send('k ' + b.dataset.key); holder.focus(); };
    }
    const named = { Enter: 'enter', Escape: 'esc', Backspace: 'backspace', Tab: 'tab',
      ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right',
      Home: 'home', End: 'end', PageUp: 'pgup', PageDown: 'pgdn' };
    holder.addEventListener('keydown', (e) => {
      if (!mine) return;
      let name = named[e.key];
      const f = /^F([1-9]|10)$/.exec(e.key);
      if (f) name = (e.shiftKey ? 'shift-' : e.ctrlKey ? 'ctrl-' : '') + 'f' + f[1];
      else if (e.altKey && /^[a-z]$/i.test(e.key)) name = 'alt-' + e.key.toLowerCase();
      if (name) feed.send('k ' + name);
      else if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) feed.send('t ' + e.key);
      else return;
      e.preventDefault();
    });
  }

  ({ bulletin, nodes, node })[body.dataset.page]?.();
})();
)JS";

const char kStyle[] = R"CSS(body{margin:1em;background:#000;color:#aaa;font-family:sans-serif}
a{color:#5ff}
table{border-collapse:collapse;margin-top:1em}
th,td{border:1px solid #555;padding:0.2em 0.5em;text-align:left}
caption{text-align:left;font-weight:bold;padding-bottom:0.3em}
header{display:flex;gap:1em;align-items:baseline}
.logout{margin-left:auto}
.nodes{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:1em}
.nodes a{display:block;text-decoration:none}
.facts{display:block;margin-bottom:0.3em}
.mini{width:320px;height:200px;overflow:hidden}
.mini .screen{transform:scale(0.4);transform-origin:0 0}
.live{display:inline-block;outline:none}
.live:focus{box-shadow:0 0 0 2px #55f}
.keys{margin-top:1em}
.keys button{margin:0.1em}
)CSS";

}  // namespace owls::web
