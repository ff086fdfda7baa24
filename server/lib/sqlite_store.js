'use strict';

// The history in one SQLite file (--data FILE, the default store): the same
// interface as chat_store.js, kept across restarts. One process owns the
// file.
//
//   channels  id (their order: first item first), name, next_index
//   items     channel_id, item_index (unique together), author, type,
//             content (a text as TEXT, a picture as BLOB)
//   bindings  name, key
//
// Calls are synchronous (better-sqlite3) and each is small and bounded: one
// item written or found by its index, or a page read by the index in the
// order of the indexes, never a whole channel. A page's pictures, up to
// 10 MiB each, are read one at a time between turns of the event loop, so
// that a page of large pictures never holds other connections up for long.

const fs = require('fs');
const path = require('path');
const Database = require('better-sqlite3');
const { PAGE_SIZE } = require('./chat_store');
const { toSqliteValue, fromSqliteValue } = require('./stored_text');

// Pictures read before the event loop gets a turn.
const BYTES_PER_TURN = 1024 * 1024;

const SCHEMA = `
  CREATE TABLE IF NOT EXISTS channels (
    id INTEGER PRIMARY KEY,
    name NOT NULL UNIQUE,
    next_index INTEGER NOT NULL
  );
  CREATE TABLE IF NOT EXISTS items (
    channel_id INTEGER NOT NULL REFERENCES channels (id),
    item_index INTEGER NOT NULL,
    author NOT NULL,
    type TEXT NOT NULL,
    content NOT NULL,
    UNIQUE (channel_id, item_index)
  );
  CREATE TABLE IF NOT EXISTS bindings (
    name NOT NULL PRIMARY KEY,
    key NOT NULL
  );
`;

const turn = () => new Promise((resolve) => setImmediate(resolve));

class SqliteStore {
  // file: a path, or ':memory:'.
  constructor(file) {
    if (file !== ':memory:') fs.mkdirSync(path.dirname(path.resolve(file)), { recursive: true });
    this.db = new Database(file);
    this.db.pragma('journal_mode = WAL');
    // WAL with NORMAL: a committed item survives the process ending at any
    // point; only a power loss may take the last ones back.
    this.db.pragma('synchronous = NORMAL');
    this.db.pragma('foreign_keys = ON');
    this.db.exec(SCHEMA);
    const db = this.db;
    this.statements = {
      claimIndex: db.prepare(`INSERT INTO channels (name, next_index) VALUES (?, 1)
        ON CONFLICT (name) DO UPDATE SET next_index = next_index + 1
        RETURNING id, next_index - 1 AS item_index`),
      insertItem: db.prepare('INSERT INTO items (channel_id, item_index, author, type, content) VALUES (?, ?, ?, ?, ?)'),
      channelId: db.prepare('SELECT id FROM channels WHERE name = ?').pluck(),
      find: db.prepare(`SELECT author, type FROM items
        WHERE channel_id = ? AND item_index = ?`),
      content: db.prepare('SELECT content FROM items WHERE channel_id = ? AND item_index = ?').pluck(),
      replace: db.prepare('UPDATE items SET content = ? WHERE channel_id = ? AND item_index = ?'),
      remove: db.prepare('DELETE FROM items WHERE channel_id = ? AND item_index = ?'),
      // The newest PAGE_SIZE below `before`, newest first, with the texts but
      // not the pictures.
      page: db.prepare(`SELECT item_index, author, type, CASE WHEN type = 'i' THEN NULL ELSE content END AS text
        FROM items
        WHERE channel_id = ? AND item_index < ? ORDER BY item_index DESC LIMIT ${PAGE_SIZE}`),
      channelNames: db.prepare('SELECT name FROM channels ORDER BY id').pluck(),
      getBinding: db.prepare('SELECT key FROM bindings WHERE name = ?').pluck(),
      bind: db.prepare('INSERT INTO bindings (name, key) VALUES (?, ?) ON CONFLICT (name) DO NOTHING'),
    };
    this.addItem = db.transaction((channel, userName, type, content) => {
      const { id, item_index: itemIndex } = this.statements.claimIndex.get(toSqliteValue(channel));
      this.statements.insertItem.run(id, itemIndex, toSqliteValue(userName), type, storedContent(type, content));
      return itemIndex;
    });
  }

  add(channel, userName, type, content) {
    const itemIndex = this.addItem(channel, userName, type, content);
    return { itemIndex, userName, channel, type, content };
  }

  // The item without its content (which the callers never need), or undefined.
  find(channel, itemIndex) {
    const id = this.statements.channelId.get(toSqliteValue(channel));
    if (id === undefined) return undefined;
    const row = this.statements.find.get(id, itemIndex);
    if (!row) return undefined;
    return { itemIndex, userName: fromSqliteValue(row.author), channel, type: row.type };
  }

  replaceContent(channel, itemIndex, content) {
    const item = this.find(channel, itemIndex);
    if (!item) return undefined;
    const id = this.statements.channelId.get(toSqliteValue(channel));
    this.statements.replace.run(storedContent(item.type, content), id, itemIndex);
    return { ...item, content };
  }

  remove(channel, itemIndex) {
    const item = this.find(channel, itemIndex);
    if (!item) return undefined;
    const id = this.statements.channelId.get(toSqliteValue(channel));
    this.statements.remove.run(id, itemIndex);
    return item;
  }

  // Up to PAGE_SIZE of the newest items with an index below `before`, oldest
  // first; an unknown channel has none.
  async page(channel, before = Infinity) {
    const id = this.statements.channelId.get(toSqliteValue(channel));
    if (id === undefined) return [];
    const rows = this.statements.page.all(id, before).reverse();
    const items = [];
    let bytesThisTurn = 0;
    for (const row of rows) {
      if (bytesThisTurn >= BYTES_PER_TURN) {
        await turn();
        bytesThisTurn = 0;
      }
      let content;
      if (row.type === 'i') {
        const stored = this.statements.content.get(id, row.item_index);
        // Deleted in the meantime (the page was read before the last turn).
        if (stored === undefined) continue;
        content = Buffer.from(stored);
      } else {
        content = fromSqliteValue(row.text);
      }
      bytesThisTurn += content.length;
      items.push({ itemIndex: row.item_index, userName: fromSqliteValue(row.author), channel, type: row.type, content });
    }
    return items;
  }

  channelNames() {
    return this.statements.channelNames.all().map(fromSqliteValue);
  }

  getBinding(name) {
    const key = this.statements.getBinding.get(toSqliteValue(name));
    return key === undefined ? undefined : fromSqliteValue(key);
  }

  bind(name, key) {
    this.statements.bind.run(toSqliteValue(name), toSqliteValue(key));
    return this.getBinding(name);
  }

  close() {
    if (this.db.open) this.db.close();
  }
}

function storedContent(type, content) {
  return type === 'i' ? content : toSqliteValue(content);
}

module.exports = { SqliteStore };
