#pragma once

#include <QString>
#include <QStringList>

namespace korvid {

// Splits a parameter text into arguments by the Windows command-line rules, the way a program
// started with that text reads its arguments:
// - blanks and tabs outside quotation marks separate arguments;
// - a quotation mark starts or ends a quoted part (which may sit inside an argument: a"b c"d is
//   one argument, ab cd); inside a quoted part "" stands for one quotation mark;
// - 2n backslashes before a quotation mark give n backslashes and the mark quotes; 2n+1 give n
//   backslashes and a literal quotation mark; backslashes before anything else stay as they are.
QStringList splitCommandLine(const QString& parameters);

// Quotes a text as one whole argument of a parameter text: splitCommandLine gives back exactly
// the text, whatever it holds. A quotation mark inside becomes \" and backslashes in front of
// a quotation mark or at the end are doubled, so no text can close the quotes early and add an
// argument of its own. Use it for every text that comes from outside (a player, a user).
QString quoteArgument(const QString& text);

} // namespace korvid
