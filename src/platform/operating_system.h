#pragma once

// The operating system the client runs on. A few behaviours differ by
// system (how editing starts, whether secure storage is checked first, the
// composer's width, what Enter does).
enum class OperatingSystem { Linux, Windows, MacOS, Android, Other };

OperatingSystem currentOperatingSystem();
