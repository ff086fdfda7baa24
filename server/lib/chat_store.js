'use strict';

// The items of every channel, kept in memory for as long as the server runs
// (--memory; the same store interface as sqlite_store.js and
// postgres_store.js, whose methods may also return promises: callers await
// every result). Each channel numbers its items 0, 1, 2, ... in the order
// they arrive; an index is never given out twice, not even after its item was
// deleted, so a client can always tell an item by channel and index.

const PAGE_SIZE = 50;

class ChatStore {
  constructor() {
    this.channels = new Map(); // name -> {nextIndex, items (ascending itemIndex)}
    this.bindings = new Map(); // name -> key
  }

  // Stores a new item; a channel comes into being with its first item.
  add(channel, userName, type, content) {
    let entry = this.channels.get(channel);
    if (!entry) {
      entry = { nextIndex: 0, items: [] };
      this.channels.set(channel, entry);
    }
    const item = { itemIndex: entry.nextIndex, userName, channel, type, content };
    entry.nextIndex += 1;
    entry.items.push(item);
    return item;
  }

  find(channel, itemIndex) {
    const entry = this.channels.get(channel);
    if (!entry) return undefined;
    const at = firstAtOrAfter(entry.items, itemIndex);
    const item = entry.items[at];
    return item && item.itemIndex === itemIndex ? item : undefined;
  }

  // The item is replaced, not changed, so an item object already handed out
  // keeps what it said.
  replaceContent(channel, itemIndex, content) {
    const item = this.find(channel, itemIndex);
    if (!item) return undefined;
    const items = this.channels.get(channel).items;
    const replaced = { ...item, content };
    items[firstAtOrAfter(items, itemIndex)] = replaced;
    return replaced;
  }

  remove(channel, itemIndex) {
    const item = this.find(channel, itemIndex);
    if (!item) return undefined;
    const items = this.channels.get(channel).items;
    items.splice(firstAtOrAfter(items, itemIndex), 1);
    return item;
  }

  // Up to PAGE_SIZE of the newest items with an index below `before`, oldest
  // first; an unknown channel has none.
  page(channel, before = Infinity) {
    const entry = this.channels.get(channel);
    if (!entry) return [];
    const end = firstAtOrAfter(entry.items, before);
    return entry.items.slice(Math.max(0, end - PAGE_SIZE), end);
  }

  channelNames() {
    return [...this.channels.keys()];
  }

  // The key bound to a name, or undefined.
  getBinding(name) {
    return this.bindings.get(name);
  }

  // Binds a name to a key unless it is bound already; returns the key the
  // name is bound to afterwards (the first one bound wins).
  bind(name, key) {
    if (!this.bindings.has(name)) this.bindings.set(name, key);
    return this.bindings.get(name);
  }

  close() {}
}

// Position of the first item whose index is >= itemIndex (binary search).
function firstAtOrAfter(items, itemIndex) {
  let low = 0;
  let high = items.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (items[middle].itemIndex < itemIndex) low = middle + 1;
    else high = middle;
  }
  return low;
}

module.exports = { ChatStore, PAGE_SIZE };
