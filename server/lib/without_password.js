'use strict';

// A server's URL as the log may show it: its password starred out. A URL
// that cannot be parsed is shown only as `fallback` (it may hold the
// password anywhere).
function withoutPassword(url, fallback) {
  try {
    const parsed = new URL(url);
    if (parsed.password) parsed.password = '***';
    return parsed.toString();
  } catch {
    return fallback;
  }
}

module.exports = { withoutPassword };
