// Class inheritance for the page's controls: Base.extend({ ... }) makes a
// subclass whose "init" runs on construction; a method that overrides one of
// its parent's can call the parent's as this._super(...).
(function (global) {
  'use strict';

  function Class() {}

  function callingSuper(parentMethod, method) {
    return function () {
      var saved = this._super;
      this._super = parentMethod;
      try {
        return method.apply(this, arguments);
      } finally {
        this._super = saved;
      }
    };
  }

  Class.extend = function (members) {
    var Parent = this;
    function Derived() {
      if (typeof this.init === 'function') {
        this.init.apply(this, arguments);
      }
    }
    Derived.prototype = Object.create(Parent.prototype);
    Derived.prototype.constructor = Derived;
    Object.keys(members).forEach(function (name) {
      var value = members[name];
      var inherited = Parent.prototype[name];
      Derived.prototype[name] = (typeof value === 'function' && typeof inherited === 'function')
        ? callingSuper(inherited, value) : value;
    });
    Derived.extend = Class.extend;
    return Derived;
  };

  global.Class = Class;
}(window));
