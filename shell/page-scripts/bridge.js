// The shell's page script, run at the start of every document of the program's windows after
// a short preamble of page globals. Two independent parts: the desktop speech bridge, and the
// launcher guard that sends a window back to its own panel.
(function () {
  'use strict';

  // ---- desktop bridge: answers the panels' "tilvo.tts.*" messages with the shell's speech ----
  (function installBridge() {
    if (window.__TILVO_DESKTOP_BRIDGE_INSTALLED__) return;
    window.__TILVO_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__TILVO_DESKTOP__ = true;

    var MAX_TEXT = 400; // UTF-16 code units
    var DEFAULT_LANG = 'fa-IR';
    var DEFAULT_RATE = 1.0;
    // Filled in by the build from the maker's registered web domain.
    var WEB_DOMAIN = '@TILVO_MAKER_DOMAIN@';

    var nativeTtsProbed = false;
    var nativeTtsAvailable = false;

    function isTrustedOrigin(origin) {
      if (origin === location.origin) return true;
      var host;
      try {
        host = new URL(origin).hostname;
      } catch (e) {
        return false;
      }
      return host === WEB_DOMAIN || host.endsWith('.' + WEB_DOMAIN) ||
          host === 'localhost' || host === '127.0.0.1';
    }

    // The command's promise, or null without the framework's page API or when the call throws.
    function invoke(cmd, args) {
      try {
        var api = window.__SHELL__;
        if (api && api.core && typeof api.core.invoke === 'function') {
          return api.core.invoke(cmd, args);
        }
      } catch (e) {
        // fall through
      }
      return null;
    }

    function quiet(p) {
      if (p && typeof p.then === 'function') p.then(function () {}, function () {});
    }

    // Asks tts_available once per document; later calls answer the cached flag at once, so a
    // call made while the first probe is still waiting answers false.
    function probeNativeTts() {
      if (nativeTtsProbed) return Promise.resolve(nativeTtsAvailable);
      nativeTtsProbed = true;
      var p = invoke('tts_available', {});
      if (!p || typeof p.then !== 'function') {
        nativeTtsAvailable = false;
        return Promise.resolve(false);
      }
      return Promise.resolve(p).then(function (v) {
        nativeTtsAvailable = !!v;
        return nativeTtsAvailable;
      }, function () {
        nativeTtsAvailable = false;
        return false;
      });
    }

    window.addEventListener('message', function (ev) {
      var d = ev.data;
      if (!d || typeof d.type !== 'string' || d.type.indexOf('tilvo.tts.') !== 0) return;
      if (!isTrustedOrigin(ev.origin)) return;

      if (d.type === 'tilvo.tts.speak') {
        var text = typeof d.text === 'string' ? d.text.slice(0, MAX_TEXT).trim() : '';
        if (!text) return;
        var lang = typeof d.lang === 'string' ? d.lang : DEFAULT_LANG;
        var rate = (typeof d.rate === 'number' && d.rate > 0 && d.rate <= 2) ? d.rate : DEFAULT_RATE;
        probeNativeTts().then(function (ok) {
          if (ok) quiet(invoke('tts_speak', {text: text, lang: lang, rate: rate}));
        });
      } else if (d.type === 'tilvo.tts.stop') {
        if (nativeTtsAvailable) quiet(invoke('tts_stop', {}));
      } else if (d.type === 'tilvo.tts.ping') {
        var source = ev.source;
        var origin = ev.origin;
        probeNativeTts().then(function (ok) {
          if (!ok) return;
          try {
            (source || window).postMessage({type: 'tilvo.tts.pong'}, origin === 'null' ? '*' : origin);
          } catch (e) {
            // the sender is gone or refuses; nothing to do
          }
        });
      }
    });
  })();

  // ---- launcher guard: back to the own panel when the site drops the window on the launcher ----
  (function installGuard() {
    if (window.__TL_SCOPE_GUARD__) return;
    window.__TL_SCOPE_GUARD__ = true;

    // Query parameters of sign-in and hand-off pages, which must be left alone.
    var KEEP_PARAMS = ['auth', 'next', 'redirect', 'share', 'tilvo_sso', 'signin', 'login', 'ticket'];
    var LAUNCHER_ENTRY_PATHS = ['', '/', '/index.html', '/index.htm', '/home'];
    var EXEMPT_PANEL = '/app/browser'; // may open any address
    var BOUNCE_KEY = 'tilvo.scope.bounce';
    var BOUNCE_WINDOW_MS = 15000;
    var MAX_BOUNCES = 3;
    var MAX_ADDRESS_BOUNCES = 2;

    function isLauncherEntry(path) {
      return LAUNCHER_ENTRY_PATHS.indexOf(path) !== -1;
    }

    // Opaque origins ("null") are never the same origin as anything.
    function sameOrigin(a, b) {
      return a.origin !== 'null' && a.origin === b.origin;
    }

    // The address to go back to, or '' to leave the window where it is. No side effects.
    function scopeTarget(start, here, referrer) {
      var s, h;
      try {
        s = new URL(start);
        h = new URL(here);
      } catch (e) {
        return '';
      }
      if (!sameOrigin(s, h)) return '';
      var m = /^\/app\/[^\/]+/.exec(s.pathname);
      if (!m) return '';
      var own = m[0];
      if (own === EXEMPT_PANEL) return '';
      if (h.pathname === own || h.pathname.indexOf(own + '/') === 0) return '';
      for (var i = 0; i < KEEP_PARAMS.length; i++) {
        if (h.searchParams.has(KEEP_PARAMS[i])) return '';
      }
      if (isLauncherEntry(h.pathname)) return s.href;
      if (referrer) {
        try {
          var r = new URL(referrer);
          if (sameOrigin(s, r) && isLauncherEntry(r.pathname)) return s.href;
        } catch (e) {
          // an unreadable referrer says nothing
        }
      }
      return '';
    }

    window.__tlScopeTarget = scopeTarget;

    function runGuard() {
      if (window.top !== window.self) return;
      var start = window.__TL_PANEL_URL;
      if (typeof start !== 'string' || start === '') return;
      var here = location.href;
      var referrer = '';
      try {
        referrer = String(document.referrer);
      } catch (e) {
        referrer = '';
      }
      var target = scopeTarget(start, here, referrer);
      if (!target) return;

      // Loop breaker: at most MAX_BOUNCES within BOUNCE_WINDOW_MS, counted in session storage.
      try {
        var n = 0;
        var now = Date.now();
        var stored = window.sessionStorage.getItem(BOUNCE_KEY);
        if (stored !== null) {
          var rec = JSON.parse(stored);
          if (rec && typeof rec === 'object' && typeof rec.t === 'number' &&
              typeof rec.n === 'number' && now - rec.t < BOUNCE_WINDOW_MS) {
            n = rec.n | 0;
          }
        }
        if (n >= MAX_BOUNCES) return;
        window.sessionStorage.setItem(BOUNCE_KEY, JSON.stringify({n: n + 1, t: now}));
        location.replace(target);
        return;
      } catch (e) {
        // storage unusable: count in the address instead
      }

      var seen = 0;
      var m = /[?&]tlb=(\d+)/.exec(here);
      if (m) seen = parseInt(m[1], 10) | 0;
      if (seen >= MAX_ADDRESS_BOUNCES) return;
      try {
        var u = new URL(target);
        u.searchParams.set('tlb', String(seen + 1));
        location.replace(u.href);
      } catch (e) {
        // leave the window where it is
      }
    }

    try {
      runGuard();
    } catch (e) {
      // the guard never disturbs the page
    }
  })();
})();
