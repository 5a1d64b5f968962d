#pragma once
// The three standard streams of a program, there before it opens anything.

namespace tavrin {

// Makes sure that standard input, output and error are open, each one that
// is closed opened on the null device. A program started with one of them
// closed (`>&-` in a cron job or a service unit) would otherwise be given
// that number for the next file it opens, its serial port, lock file or
// record, and its messages would go there: onto the controller's line. Called
// first in main, before anything else opens a file. False when a closed one
// cannot be opened, and the program must then end without a word.
bool keepStandardStreamsOpen();

}  // namespace tavrin
