// Generated from cart.src, pricing.src and format.src. Do not edit.
"use strict";
var cart = (function () {
  mappit_1("cart.src:1"); var items = [];
  mappit_1("cart.src:3"); function add(name, price, qty) {
    mappit_1("cart.src:4"); items.push({ name: name, price: price, qty: qty });
    mappit_1("cart.src:5"); return items.length;
  }
  mappit_1("cart.src:8"); function total() {
    mappit_1("pricing.src:12"); var sum = 0;
    mappit_1("pricing.src:13"); for (var i = 0; i < items.length; i++) {
      mappit_1("pricing.src:14"); sum += pricing.net(items[i].price) * items[i].qty;
    }
    mappit_1("pricing.src:16"); return sum;
  }
  mappit_1("cart.src:11"); function receipt() {
    mappit_1("format.src:2"); var out = ["Kassenbon – Café Müller"];
    mappit_1("format.src:3"); items.forEach(function (it) {
      mappit_1("format.src:4"); out.push(it.name + " × " + it.qty + "  " + format.euro(it.price));
    });
    mappit_1("format.src:6"); out.push("Summe: " + format.euro(total()));
    mappit_1("format.src:7"); return out.join("\n");
  }
  mappit_1("cart.src"); // marker without a line number: not readable
  mappit_1("Cart.SRC:14"); return { add: add, total: total, receipt: receipt };
})();
var pricing = {
  mappit_1("pricing.src:3"); net: function (p) { return Math.round(p * 100) / 100; }
};
var format = {
  mappit_1("format.src:9"); euro: function (v) { return v.toFixed(2) + " €"; }
};
mappit_1("cart.src:20"); cart.add("Crème brûlée", 4.5, 2);
mappit_1("cart.src:21"); cart.add("Brötchen", 0.45, 6);
mappit_1("cart.src:22"); console.log(cart.receipt());
