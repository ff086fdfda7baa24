#!/usr/bin/env node
'use strict';

// The yardstick for the client's ingest speed: socket.io-client 2 on Node,
// doing the store work the client does for every received item: the same
// validation, a sorted insert per channel with the later item replacing one
// with the same index, the unseen mark of channels other than the current
// one, and the sound request for other users' items. It acknowledges the
// picture once stored, like the client.
//
//   node server/bench/flood_js_client.js --address http://127.0.0.1:<port>/
//
// Prints "rss <bytes>" after the picture and leaves when the server does.

const io = require('socket.io-client');

const at = process.argv.indexOf('--address');
const address = at >= 0 ? process.argv[at + 1] : 'http://127.0.0.1:3000/';
const me = 'me';

const lists = new Map(); // channel -> items sorted by itemIndex
const unseen = new Map(); // channel -> bool
const current = 'Default';
let revision = 0;
let soundRequests = 0;

function fromJson(object) {
  if (object === null || typeof object !== 'object' || Array.isArray(object)) return null;
  const { itemIndex, userName, channel, type } = object;
  if (!Number.isInteger(itemIndex) || typeof userName !== 'string' || typeof channel !== 'string' ||
      typeof type !== 'string') {
    return null;
  }
  revision += 1;
  return { itemIndex, userName, channel, type, content: object.content, revision };
}

function insertInOrder(list, item) {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (list[middle].itemIndex <= item.itemIndex) low = middle + 1;
    else high = middle;
  }
  if (low > 0 && list[low - 1].itemIndex === item.itemIndex) {
    list[low - 1] = item;
  } else if (low === list.length) {
    list.push(item);
  } else {
    list.splice(low, 0, item);
  }
}

function addNewChatItem(item) {
  if (item.userName !== me) soundRequests += 1;
  if (item.channel !== current) unseen.set(item.channel, true);
  let list = lists.get(item.channel);
  if (!list) {
    list = [];
    lists.set(item.channel, list);
    if (!unseen.has(item.channel)) unseen.set(item.channel, false);
  }
  insertInOrder(list, item);
}

const socket = io(address, { transports: ['websocket'], reconnection: false });
socket.on('chatMessage', (object) => {
  const item = fromJson(object);
  if (item) addNewChatItem(item);
});
socket.on('image', (object, ack) => {
  const item = fromJson(object);
  if (!item || typeof ack !== 'function') return;
  addNewChatItem(item);
  ack();
  process.stdout.write(`rss ${process.memoryUsage().rss} sounds ${soundRequests}\n`);
});
socket.on('disconnect', () => process.exit(0));
