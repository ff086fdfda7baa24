'use strict';

// The history in PostgreSQL (--postgres URL): the same interface and data as
// sqlite_store.js, for several server processes sharing one database. The
// database hands out the indexes (one statement claims the channel's next
// index and stores the item under the channel row's lock), so two processes
// never give out the same one. Names and texts are stored as bytea (see
// stored_text.js); pictures as their bytes.
//
// Only the indexes are shared live: each process tells its own connections
// what happened, so clients of another process see new items when they page
// or reconnect.

const { Pool } = require('pg');
const { PAGE_SIZE } = require('./chat_store');
const { toBytes, fromBytes } = require('./stored_text');

// Any constant: all processes take this lock while making the tables, so two
// starting at once do not both create them.
const SCHEMA_LOCK = 0x76617268;
const SCHEMA = `
  CREATE TABLE IF NOT EXISTS channels (
    id bigserial PRIMARY KEY,
    name bytea NOT NULL UNIQUE,
    next_index bigint NOT NULL
  );
  CREATE TABLE IF NOT EXISTS items (
    channel_id bigint NOT NULL REFERENCES channels (id),
    item_index bigint NOT NULL,
    author bytea NOT NULL,
    type text NOT NULL,
    content bytea NOT NULL,
    PRIMARY KEY (channel_id, item_index)
  );
  CREATE TABLE IF NOT EXISTS bindings (
    name bytea PRIMARY KEY,
    key bytea NOT NULL
  );
`;

// Indexes as the client sends them reach 2^63; bigint holds up to 2^63 - 1,
// and no stored index comes near 2^53.
const clampIndex = (index) => Math.max(-Number.MAX_SAFE_INTEGER, Math.min(Number.MAX_SAFE_INTEGER, index));

const turn = () => new Promise((resolve) => setImmediate(resolve));

class PostgresStore {
  static async open(url) {
    const store = new PostgresStore(new Pool({ connectionString: url, max: 4 }));
    const client = await store.pool.connect();
    try {
      await client.query('BEGIN');
      await client.query('SELECT pg_advisory_xact_lock($1)', [SCHEMA_LOCK]);
      await client.query(SCHEMA);
      await client.query('COMMIT');
    } catch (error) {
      await client.query('ROLLBACK').catch(() => {});
      client.release();
      await store.close();
      throw error;
    }
    client.release();
    return store;
  }

  constructor(pool) {
    this.pool = pool;
    // An idle connection that fails (the database restarting) must not end
    // the process; the next query opens another.
    this.pool.on('error', () => {});
  }

  async query(text, values) {
    return (await this.pool.query(text, values)).rows;
  }

  async add(channel, userName, type, content) {
    const [row] = await this.query(`
      WITH claimed AS (
        INSERT INTO channels (name, next_index) VALUES ($1, 1)
        ON CONFLICT (name) DO UPDATE SET next_index = channels.next_index + 1
        RETURNING id, next_index - 1 AS item_index
      )
      INSERT INTO items (channel_id, item_index, author, type, content)
      SELECT id, item_index, $2, $3, $4 FROM claimed
      RETURNING item_index`, [toBytes(channel), toBytes(userName), type, storedContent(type, content)]);
    return { itemIndex: Number(row.item_index), userName, channel, type, content };
  }

  // The item without its content (which the callers never need), or undefined.
  async find(channel, itemIndex) {
    const [row] = await this.query(`
      SELECT author, type FROM items JOIN channels ON channels.id = items.channel_id
      WHERE channels.name = $1 AND item_index = $2`, [toBytes(channel), clampIndex(itemIndex)]);
    return row && { itemIndex, userName: fromBytes(row.author), channel, type: row.type };
  }

  async replaceContent(channel, itemIndex, content) {
    const item = await this.find(channel, itemIndex);
    if (!item) return undefined;
    const rows = await this.query(`
      UPDATE items SET content = $3 FROM channels
      WHERE channels.id = items.channel_id AND channels.name = $1 AND item_index = $2
      RETURNING item_index`, [toBytes(channel), clampIndex(itemIndex), storedContent(item.type, content)]);
    return rows.length > 0 ? { ...item, content } : undefined;
  }

  async remove(channel, itemIndex) {
    const item = await this.find(channel, itemIndex);
    if (!item) return undefined;
    const rows = await this.query(`
      DELETE FROM items USING channels
      WHERE channels.id = items.channel_id AND channels.name = $1 AND item_index = $2
      RETURNING item_index`, [toBytes(channel), clampIndex(itemIndex)]);
    return rows.length > 0 ? item : undefined;
  }

  // Up to PAGE_SIZE of the newest items with an index below `before`, oldest
  // first. The page comes with its texts but without its pictures; each
  // picture is then read on its own, so no single reply holds many of them.
  async page(channel, before = Infinity) {
    const [found] = await this.query('SELECT id FROM channels WHERE name = $1', [toBytes(channel)]);
    if (!found) return [];
    const rows = (await this.query(`
      SELECT item_index, author, type, CASE WHEN type = 'i' THEN NULL ELSE content END AS text FROM items
      WHERE channel_id = $1 AND item_index < $2 ORDER BY item_index DESC LIMIT ${PAGE_SIZE}`,
    [found.id, clampIndex(before)])).reverse();
    const items = [];
    for (const row of rows) {
      let content;
      if (row.type === 'i') {
        const [stored] = await this.query('SELECT content FROM items WHERE channel_id = $1 AND item_index = $2',
          [found.id, row.item_index]);
        if (!stored) continue; // deleted in the meantime
        content = stored.content;
        await turn();
      } else {
        content = fromBytes(row.text);
      }
      items.push({ itemIndex: Number(row.item_index), userName: fromBytes(row.author), channel, type: row.type, content });
    }
    return items;
  }

  async channelNames() {
    return (await this.query('SELECT name FROM channels ORDER BY id')).map((row) => fromBytes(row.name));
  }

  async getBinding(name) {
    const [row] = await this.query('SELECT key FROM bindings WHERE name = $1', [toBytes(name)]);
    return row ? fromBytes(row.key) : undefined;
  }

  async bind(name, key) {
    await this.query('INSERT INTO bindings (name, key) VALUES ($1, $2) ON CONFLICT (name) DO NOTHING',
      [toBytes(name), toBytes(key)]);
    return this.getBinding(name);
  }

  async close() {
    if (!this.closed) {
      this.closed = true;
      await this.pool.end();
    }
  }
}

function storedContent(type, content) {
  return type === 'i' ? content : toBytes(content);
}

module.exports = { PostgresStore };
