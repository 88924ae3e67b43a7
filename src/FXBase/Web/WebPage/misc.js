// Colour conversions for the colour control. Every component is 0..1; hue
// runs once round the wheel from 0 to 1.
(function (global) {
  'use strict';

  function hueToChannel(p, q, t) {
    if (t < 0) { t += 1; }
    if (t > 1) { t -= 1; }
    if (t < 1 / 6) { return p + (q - p) * 6 * t; }
    if (t < 1 / 2) { return q; }
    if (t < 2 / 3) { return p + (q - p) * (2 / 3 - t) * 6; }
    return p;
  }

  function hueOf(r, g, b, max, delta) {
    if (delta === 0) { return 0; }
    var h;
    if (max === r) { h = (g - b) / delta + (g < b ? 6 : 0); }
    else if (max === g) { h = (b - r) / delta + 2; }
    else { h = (r - g) / delta + 4; }
    return h / 6;
  }

  var Colour = {
    rgbToHsl: function (r, g, b) {
      var max = Math.max(r, g, b), min = Math.min(r, g, b);
      var l = (max + min) / 2, delta = max - min;
      var s = delta === 0 ? 0 : (l > 0.5 ? delta / (2 - max - min) : delta / (max + min));
      return [hueOf(r, g, b, max, delta), s, l];
    },
    hslToRgb: function (h, s, l) {
      if (s === 0) { return [l, l, l]; }
      var q = l < 0.5 ? l * (1 + s) : l + s - l * s;
      var p = 2 * l - q;
      return [hueToChannel(p, q, h + 1 / 3), hueToChannel(p, q, h), hueToChannel(p, q, h - 1 / 3)];
    },
    rgbToHsv: function (r, g, b) {
      var max = Math.max(r, g, b), min = Math.min(r, g, b), delta = max - min;
      return [hueOf(r, g, b, max, delta), max === 0 ? 0 : delta / max, max];
    },
    hsvToRgb: function (h, s, v) {
      var i = Math.floor(h * 6), f = h * 6 - i;
      var p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
      switch (((i % 6) + 6) % 6) {
        case 0: return [v, t, p];
        case 1: return [q, v, p];
        case 2: return [p, v, t];
        case 3: return [p, q, v];
        case 4: return [t, p, v];
        default: return [v, p, q];
      }
    },
    clamp01: function (x) {
      return Math.min(1, Math.max(0, x));
    }
  };

  global.Colour = Colour;
}(window));
