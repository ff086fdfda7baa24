'use strict';

// Texts from clients are JavaScript strings: any UTF-16 code units, lone
// surrogates and NULs included. Databases keep UTF-8 text without NULs, so a
// string that is not such text would come back changed. These keep every
// string exact while leaving the common case readable in the database.

// Whether the string survives a trip through a database's UTF-8 text.
function isPlainText(text) {
  return text.isWellFormed() && !text.includes('\0');
}

// SQLite: TEXT when it survives, otherwise a BLOB of its UTF-16LE code
// units. The choice depends only on the string, so equal strings are stored
// equal (a TEXT never equals a BLOB), and a column can be looked up by them.
function toSqliteValue(text) {
  return isPlainText(text) ? text : Buffer.from(text, 'utf16le');
}
function fromSqliteValue(value) {
  return typeof value === 'string' ? value : Buffer.from(value).toString('utf16le');
}

// PostgreSQL (bytea): the UTF-8 bytes when it survives as text, which never
// start with a zero byte; otherwise a zero byte and its UTF-16LE code units.
function toBytes(text) {
  if (isPlainText(text)) return Buffer.from(text, 'utf8');
  return Buffer.concat([Buffer.from([0]), Buffer.from(text, 'utf16le')]);
}
function fromBytes(bytes) {
  if (bytes.length > 0 && bytes[0] === 0) return bytes.subarray(1).toString('utf16le');
  return bytes.toString('utf8');
}

module.exports = { isPlainText, toSqliteValue, fromSqliteValue, toBytes, fromBytes };
