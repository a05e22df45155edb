// Page-side bridge to the desktop shell, injected before any page script runs.
// window.App.<Method>(...args) returns a Promise of the Result; App.on(name, fn) subscribes to
// an event and returns an unsubscribe function; App.off(name) drops every handler of a name.
(function () {
  'use strict';
  if (window.App) return;
  var channelApp = null;
  var queued = [];
  var onConnect = [];
  var pending = new Map();
  var handlers = new Map();
  var nextId = 1;

  function deliver(batchJson) {
    var batch;
    try { batch = JSON.parse(batchJson); } catch (e) { console.error('bad event batch', e); return; }
    for (var i = 0; i < batch.length; i++) {
      var list = handlers.get(batch[i].name);
      if (!list) continue;
      list.slice().forEach(function (fn) {
        try { fn(batch[i].payload); } catch (e) { console.error(e); }
      });
    }
  }

  function send(id, method, args) {
    channelApp.call(id, method, JSON.stringify(args));
  }

  function invoke(method, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      if (channelApp) send(id, method, args); else queued.push([id, method, args]);
    });
  }

  function whenConnected(fn) {
    if (channelApp) fn(); else onConnect.push(fn);
  }

  function connect() {
    if (!window.qt || !window.qt.webChannelTransport) { setTimeout(connect, 5); return; }
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      channelApp = channel.objects.App;
      channelApp.reply.connect(function (id, json) {
        var p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        try { p.resolve(JSON.parse(json)); } catch (e) { p.reject(e); }
      });
      channelApp.events.connect(deliver);
      var waiting = queued; queued = [];
      waiting.forEach(function (q) { send(q[0], q[1], q[2]); });
      onConnect.splice(0).forEach(function (fn) { fn(); });
    });
  }

  var api = {
    on: function (name, fn) {
      if (!handlers.has(name)) handlers.set(name, []);
      handlers.get(name).push(fn);
      return function () {
        var list = handlers.get(name) || [];
        var i = list.indexOf(fn);
        if (i >= 0) list.splice(i, 1);
      };
    },
    off: function (name) { handlers.delete(name); },
    window: {
      minimise: function () { if (channelApp) channelApp.minimise(); },
      toggleMaximise: function () { if (channelApp) channelApp.toggleMaximise(); },
      quit: function () { if (channelApp) channelApp.quit(); },
      confirmClose: function () { if (channelApp) channelApp.confirmClose(); },
      startDrag: function () { if (channelApp) channelApp.startDrag(); },
      ready: function () { whenConnected(function () { channelApp.pageReady(); }); },
      openExternal: function (url) { if (channelApp) channelApp.openExternal(String(url)); },
      notifyTaskEnded: function (title, body) {
        if (channelApp) channelApp.notifyTaskEnded(String(title), String(body));
      },
      // The page's language, and the titles of the native dialogs in it.
      setLanguage: function (code, titles) {
        whenConnected(function () { channelApp.setLanguage(String(code), titles || {}); });
      }
    },
    test: {
      simulateDrop: function (paths, x, y) { if (channelApp) channelApp.simulateDrop(paths, x | 0, y | 0); },
      simulateDrag: function (paths, x, y) { if (channelApp) channelApp.simulateDrag(paths, x | 0, y | 0); },
      simulateUnfocused: function (on) { if (channelApp) channelApp.simulateUnfocused(!!on); }
    },
    isDesktop: true
  };
  window.App = new Proxy(api, {
    get: function (target, prop) {
      if (prop in target) return target[prop];
      if (typeof prop !== 'string' || prop === 'then') return undefined;
      return function () { return invoke(prop, Array.prototype.slice.call(arguments)); };
    }
  });
  connect();
})();
