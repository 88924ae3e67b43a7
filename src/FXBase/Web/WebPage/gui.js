// The control page: reads the listing of exposed parameters from
// "./control", builds one control per entry and sends changed values back,
// at most one request per changed control every 30 milliseconds.
(function (global) {
  'use strict';

  var SEND_PERIOD_MS = 30;
  var pending = {};      // transmit id -> newest value text not yet sent
  var pendingOrder = []; // transmit ids in the order they first changed
  var inFlight = 0;      // change requests sent and not yet answered
  var sentWaiters = [];  // callbacks for when everything changed has been answered

  // The server takes the loopback address by number; "localhost" may
  // resolve elsewhere first.
  if (global.location.hostname === 'localhost') {
    global.location.replace(global.location.href.replace('localhost', '127.0.0.1'));
    return;
  }

  function element(tag, className, text) {
    var node = document.createElement(tag);
    if (className) { node.className = className; }
    if (text !== undefined) { node.textContent = text; }
    return node;
  }

  function request(query) {
    return global.fetch('./control?' + query, { credentials: 'same-origin', cache: 'no-store' });
  }

  function queueValue(uid, value) {
    if (!Object.prototype.hasOwnProperty.call(pending, uid)) {
      pendingOrder.push(uid);
    }
    pending[uid] = String(value);
  }

  function sendPending() {
    var order = pendingOrder;
    var values = pending;
    pending = {};
    pendingOrder = [];
    order.forEach(function (uid) {
      inFlight += 1;
      request('uid=' + encodeURIComponent(uid) + '&value=' + encodeURIComponent(values[uid]))
        .then(function (answer) {
          if (!answer.ok) { setStatus('Not taken: HTTP ' + answer.status); }
        })
        .catch(function (error) { setStatus('Not sent: ' + error); })
        .then(function () {
          inFlight -= 1;
          settle();
        });
    });
    settle();
  }

  function settle() {
    if (inFlight === 0 && pendingOrder.length === 0) {
      var waiters = sentWaiters;
      sentWaiters = [];
      waiters.forEach(function (resolve) { resolve(); });
    }
  }

  // Resolves once every change made so far has been sent and answered.
  function whenSent() {
    return new Promise(function (resolve) {
      sentWaiters.push(resolve);
      settle();
    });
  }

  function setStatus(text) {
    var status = document.getElementById('status');
    if (status) { status.textContent = text; }
  }

  function numbers(text, count, fallback) {
    var parts = String(text === undefined ? '' : text).split(',');
    var out = [];
    for (var i = 0; i < count; ++i) {
      var value = parseFloat(parts[i]);
      out.push(isFinite(value) ? value : fallback);
    }
    return out;
  }

  function range(desc, suffix, low, high) {
    var min = parseFloat(desc['min' + suffix]);
    var max = parseFloat(desc['max' + suffix]);
    if (!isFinite(min)) { min = isFinite(parseFloat(desc.min)) ? parseFloat(desc.min) : low; }
    if (!isFinite(max)) { max = isFinite(parseFloat(desc.max)) ? parseFloat(desc.max) : high; }
    return [min, max];
  }

  // ---- Controls -----------------------------------------------------------

  var Control = Class.extend({
    init: function (desc) {
      this.desc = desc;
      this.id = String(desc.uniqueId || desc.name || '').replace(/[^0-9a-zA-Z]/g, '_');
      this.uid = desc.uniqueId || this.id;
      this.root = element('div', 'control control-' + String(desc.type).toLowerCase());
      this.root.id = 'control_' + this.id;
      this.root.setAttribute('data-uid', this.uid);
      this.root.appendChild(element('label', 'name', desc.name || this.uid));
      this.body = element('div', 'body');
      this.root.appendChild(this.body);
      this.build(desc);
    },
    build: function () {},
    changed: function (value) {
      queueValue(this.uid, value);
    }
  });

  var Slider = Control.extend({
    round: false,
    build: function (desc) {
      var limits = range(desc, '', 0, 1);
      var self = this;
      this.input = element('input');
      this.input.type = 'range';
      this.input.min = limits[0];
      this.input.max = limits[1];
      this.input.step = this.round ? 1 : (limits[1] - limits[0]) / 1000 || 0.001;
      this.input.value = numbers(desc.value, 1, limits[0])[0];
      this.readout = element('span', 'readout');
      this.show();
      this.input.addEventListener('input', function () {
        self.show();
        self.changed(self.current());
      });
      this.body.appendChild(this.input);
      this.body.appendChild(this.readout);
    },
    current: function () {
      var value = parseFloat(this.input.value);
      return this.round ? Math.round(value) : value;
    },
    show: function () {
      this.readout.textContent = this.round ? String(this.current()) : this.current().toFixed(2);
    }
  });

  var SliderInt = Slider.extend({ round: true });

  // Whole numbers without a known range: a number box.
  var IntBox = Control.extend({
    build: function (desc) {
      var self = this;
      this.input = element('input');
      this.input.type = 'number';
      this.input.step = 1;
      this.input.value = Math.round(numbers(desc.value, 1, 0)[0]);
      this.input.addEventListener('input', function () {
        var value = parseInt(self.input.value, 10);
        if (isFinite(value)) { self.changed(value); }
      });
      this.body.appendChild(this.input);
    }
  });

  // One bar per axis.
  var MultiSlider = Control.extend({
    axes: ['X', 'Y', 'Z'],
    build: function (desc) {
      var self = this;
      var start = numbers(desc.value, this.axes.length, 0);
      this.inputs = this.axes.map(function (axis, i) {
        var limits = range(desc, axis, 0, 1);
        var input = element('input');
        input.type = 'range';
        input.min = limits[0];
        input.max = limits[1];
        input.step = (limits[1] - limits[0]) / 1000 || 0.001;
        input.value = start[i];
        input.title = axis;
        input.addEventListener('input', function () {
          self.changed(self.inputs.map(function (each) { return parseFloat(each.value); }).join(','));
        });
        self.body.appendChild(input);
        return input;
      });
    }
  });

  // A square pad: x runs left to right, y bottom to top.
  var Slider2D = Control.extend({
    build: function (desc) {
      var self = this;
      this.rangeX = range(desc, 'X', 0, 1);
      this.rangeY = range(desc, 'Y', 0, 1);
      this.xy = numbers(desc.value, 2, 0);
      this.pad = element('div', 'pad');
      this.dot = element('div', 'dot');
      this.pad.appendChild(this.dot);
      this.readout = element('span', 'readout');
      var dragging = false;
      this.pad.addEventListener('pointerdown', function (event) {
        dragging = true;
        self.pad.setPointerCapture(event.pointerId);
        self.move(event);
      });
      this.pad.addEventListener('pointermove', function (event) {
        if (dragging) { self.move(event); }
      });
      this.pad.addEventListener('pointerup', function () { dragging = false; });
      this.body.appendChild(this.pad);
      this.body.appendChild(this.readout);
      this.show();
    },
    move: function (event) {
      var box = this.pad.getBoundingClientRect();
      var u = Colour.clamp01((event.clientX - box.left) / box.width);
      var v = Colour.clamp01(1 - (event.clientY - box.top) / box.height);
      this.xy = [this.rangeX[0] + u * (this.rangeX[1] - this.rangeX[0]),
                 this.rangeY[0] + v * (this.rangeY[1] - this.rangeY[0])];
      this.show();
      this.changed(this.xy.join(','));
    },
    show: function () {
      var spanX = this.rangeX[1] - this.rangeX[0] || 1;
      var spanY = this.rangeY[1] - this.rangeY[0] || 1;
      this.dot.style.left = (Colour.clamp01((this.xy[0] - this.rangeX[0]) / spanX) * 100) + '%';
      this.dot.style.top = ((1 - Colour.clamp01((this.xy[1] - this.rangeY[0]) / spanY)) * 100) + '%';
      this.readout.textContent = this.xy[0].toFixed(2) + ', ' + this.xy[1].toFixed(2);
    }
  });
  var Slider3D = MultiSlider.extend({ axes: ['X', 'Y', 'Z'] });

  var ColourControl = Control.extend({
    build: function (desc) {
      var self = this;
      this.rgba = numbers(desc.value, 4, 1);
      this.swatch = element('div', 'swatch');
      this.wheel = element('div', 'wheel');
      this.wheel.title = 'Pick a hue and saturation';
      this.wheel.addEventListener('click', function (event) { self.pick(event); });
      this.bars = ['R', 'G', 'B', 'A'].map(function (channel, i) {
        var input = element('input');
        input.type = 'range';
        input.min = 0;
        input.max = 1;
        input.step = 0.001;
        input.value = Colour.clamp01(self.rgba[i]);
        input.title = channel;
        input.addEventListener('input', function () {
          self.rgba[i] = parseFloat(input.value);
          self.update();
        });
        return input;
      });
      this.body.appendChild(this.wheel);
      this.body.appendChild(this.swatch);
      var bars = element('div', 'bars');
      this.bars.forEach(function (bar) { bars.appendChild(bar); });
      this.body.appendChild(bars);
      this.paint();
    },
    pick: function (event) {
      var box = this.wheel.getBoundingClientRect();
      var dx = (event.clientX - box.left) / box.width * 2 - 1;
      var dy = 1 - (event.clientY - box.top) / box.height * 2;
      var hue = Math.atan2(dy, dx) / (2 * Math.PI);
      if (hue < 0) { hue += 1; }
      var value = Colour.rgbToHsv(this.rgba[0], this.rgba[1], this.rgba[2])[2] || 1;
      var rgb = Colour.hsvToRgb(hue, Colour.clamp01(Math.sqrt(dx * dx + dy * dy)), value);
      for (var i = 0; i < 3; ++i) {
        this.rgba[i] = rgb[i];
        this.bars[i].value = rgb[i];
      }
      this.update();
    },
    update: function () {
      this.paint();
      this.changed(this.rgba.map(function (c) { return c.toFixed(4); }).join(','));
    },
    paint: function () {
      var c = this.rgba.map(function (v) { return Math.round(Colour.clamp01(v) * 255); });
      this.swatch.style.background = 'rgba(' + c[0] + ',' + c[1] + ',' + c[2] + ',' + (c[3] / 255) + ')';
    }
  });

  var Toggle = Control.extend({
    build: function (desc) {
      var self = this;
      this.input = element('input');
      this.input.type = 'checkbox';
      this.input.checked = String(desc.value) === 'true' || parseFloat(desc.value) > 0;
      this.input.addEventListener('change', function () { self.changed(self.input.checked ? 'true' : 'false'); });
      this.body.appendChild(this.input);
    }
  });

  var EnumControl = Control.extend({
    build: function (desc) {
      var self = this;
      var selected = parseInt(desc.value, 10);
      this.buttons = (desc.enums || []).map(function (label, index) {
        var button = element('button', index === selected ? 'choice selected' : 'choice', label);
        button.type = 'button';
        button.addEventListener('click', function () {
          self.buttons.forEach(function (each) { each.classList.remove('selected'); });
          button.classList.add('selected');
          self.changed(index);
        });
        self.body.appendChild(button);
        return button;
      });
    }
  });

  var StringControl = Control.extend({
    build: function (desc) {
      var self = this;
      this.input = element('input');
      this.input.type = 'text';
      this.input.value = desc.value === undefined ? '' : desc.value;
      this.button = element('button', 'update', 'Update');
      this.button.type = 'button';
      this.button.addEventListener('click', function () { self.changed(self.input.value); });
      this.body.appendChild(this.input);
      this.body.appendChild(this.button);
    }
  });

  var ButtonControl = Control.extend({
    build: function () {
      var self = this;
      this.button = element('button', 'press', 'Press');
      this.button.type = 'button';
      this.button.addEventListener('pointerdown', function () {
        self.button.classList.add('pressed');
        self.changed('true');
      });
      this.button.addEventListener('pointerup', function () {
        self.button.classList.remove('pressed');
        self.changed('false');
      });
      this.body.appendChild(this.button);
    }
  });

  var Title = Control.extend({
    init: function (desc) {
      this.desc = desc;
      this.root = element('h2', 'title', desc.name || '');
    }
  });

  var kinds = {
    Float: Slider,
    SliderInt: SliderInt,
    Int: IntBox,
    Slider2D: Slider2D,
    Slider3D: Slider3D,
    Color: ColourControl,
    String: StringControl,
    Toggle: Toggle,
    Enum: EnumControl,
    Resource: EnumControl,
    Button: ButtonControl,
    Title: Title
  };

  // ---- Page ---------------------------------------------------------------

  function build(listing) {
    document.title = 'Project: ' + (listing.projectFilename || '');
    var list = element('div', 'list');
    var group = null;
    (listing.controls || []).forEach(function (desc) {
      if (desc.type === 'Content') { return; }
      try {
        var Kind = kinds[desc.type];
        if (!Kind) { throw new Error('no control for type ' + desc.type); }
        if (desc.groupName && desc.groupName !== group) {
          group = desc.groupName;
          list.appendChild(element('h3', 'group', group));
        }
        list.appendChild(new Kind(desc).root);
      } catch (error) {
        global.console.error("Unable to instance '" + desc.name + "': " + error);
      }
    });
    var holder = document.getElementById('controls');
    holder.textContent = '';
    holder.appendChild(list);
    var transport = document.getElementById('transport');
    transport.hidden = listing.transportEnabled !== 'true';
  }

  function start() {
    document.querySelectorAll('#transport button').forEach(function (button) {
      button.addEventListener('click', function () {
        request('transportAction=' + button.getAttribute('data-action'));
      });
    });
    request('')
      .then(function (answer) {
        if (!answer.ok) { throw new Error('HTTP ' + answer.status); }
        return answer.text();
      })
      .then(function (text) {
        if (!text) { throw new Error('no project is playing'); }
        build(JSON.parse(text));
        document.body.setAttribute('data-ready', 'true');
      })
      .catch(function (error) { setStatus('Cannot read the controls: ' + error); });
    global.setInterval(sendPending, SEND_PERIOD_MS);
  }

  global.QuilmGui = { kinds: kinds, queueValue: queueValue, whenSent: whenSent };
  document.addEventListener('DOMContentLoaded', start);
}(window));
