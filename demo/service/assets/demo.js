// Shared helpers of the demo pages: the terminal bridge call (guarded, so the pages also work
// in an ordinary browser), a small on-page log of the calls, the load beacon, the addresses of
// the two demo hosts and the guided tour the demo script runs on a virtual screen.
(function () {
  'use strict';

  var config = window.QUILLON_DEMO || {};

  function hasBridge() {
    return typeof myextension !== 'undefined' && myextension !== null &&
      typeof myextension.delphicallback === 'function';
  }

  // Address of one of the demo pages: the server tells the real addresses (the start page and the
  // login page live on two different origins); a page opened from disk falls back to relative paths.
  var fallback = {
    start: '../mdbadmin/index.html',
    pay: '../mdbadmin/pay.html',
    login: '../memberAdmin/login.html'
  };
  function url(name) {
    return config[name] || fallback[name];
  }

  function logCall(cmdid, text, sent) {
    var list = document.getElementById('bridge-log');
    if (!list) return;
    var item = document.createElement('li');
    item.textContent = cmdid + ' ' + JSON.stringify(text) + (sent ? '' : '  (not sent: no terminal)');
    if (!sent) item.className = 'skipped';
    list.appendChild(item);
    list.scrollTop = list.scrollHeight;
  }

  // One call of the terminal's bridge. Returns whether the terminal was there to receive it.
  function call(cmdid, text) {
    var sent = false;
    if (hasBridge()) {
      myextension.delphicallback(cmdid, text);
      sent = true;
    }
    logCall(cmdid, text, sent);
    return sent;
  }

  // Tells the demo server that something happened (page loaded, tour step reached). Benchmarks
  // take the arrival of the start page's beacon as "page loaded".
  function beacon(page, extra) {
    var params = new URLSearchParams(location.search);
    params.set('page', page);
    params.set('bridge', hasBridge() ? '1' : '0');
    if (extra) {
      Object.keys(extra).forEach(function (key) { params.set(key, extra[key]); });
    }
    var target = '/loaded?' + params.toString();
    try {
      if (navigator.sendBeacon && navigator.sendBeacon(target, '')) return;
    } catch (e) {
      // fall through to an image request
    }
    new Image().src = target;
  }

  function showBridgeState() {
    var state = document.getElementById('bridge-state');
    if (!state) return;
    var on = hasBridge();
    state.textContent = on ? 'connected 已连接' : 'not available (ordinary browser) 未连接';
    state.className = 'state ' + (on ? 'on' : 'off');
  }

  function fillLinks() {
    var links = document.querySelectorAll('a[data-page]');
    for (var i = 0; i < links.length; i++) {
      links[i].href = url(links[i].getAttribute('data-page'));
    }
  }

  function showMessage(id, text, kind) {
    var box = document.getElementById(id);
    if (!box) return;
    box.textContent = text;
    box.className = 'message show ' + (kind || 'ok');
  }

  function sleep(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  // Types text into an input one character at a time, as a person would, raising input events.
  async function typeInto(input, text, delay) {
    input.focus();
    for (var i = 0; i < text.length; i++) {
      input.value += text.charAt(i);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await sleep(delay || 180);
    }
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }

  // Runs the page's part of the guided tour when the demo server asked for one.
  function tour(steps) {
    if (!config.tour) return;
    steps().catch(function (e) { beacon('tour-error', { error: String(e) }); });
  }

  document.addEventListener('DOMContentLoaded', function () {
    showBridgeState();
    fillLinks();
  });

  window.demo = {
    call: call,
    hasBridge: hasBridge,
    url: url,
    beacon: beacon,
    showMessage: showMessage,
    sleep: sleep,
    typeInto: typeInto,
    tour: tour,
    touring: !!config.tour
  };
})();
