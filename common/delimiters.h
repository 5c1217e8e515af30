// Delimiter names of the FDLIM and RDLIM keys, shared by ged2flat and
// flat2ged.
#pragma once

// The delimiter byte that a FDLIM or RDLIM value names.  Names compare
// without regard to the case of A to Z:
//   "CRLF"      line feed (the record delimiter CR LF is written and read
//               as lines ended by a line feed)
//   "CR"        carriage return
//   "TAB"       tab
//   "SEMICOLON" ';' (a parameter text cannot hold a semicolon itself)
// Any other value gives its first byte, so "|" gives '|' and "COMMA" gives
// 'C'; the empty text gives 0.  name must be NUL-terminated; a null name
// gives 0.  The rule is the same for both keys and both programs.
char delimiter_named(const char *name);
