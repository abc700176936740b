// The transport's debug lines ("vrt sockt ok ...", "on read echo time tick",
// "VRT::CLOSE end*********" and the rest). They carry no protocol meaning and
// go to standard output, unless the setting "transport_debug_log" names a
// file: then they are appended there, and the program's standard output
// keeps only what the program itself prints for a person.
#pragma once

void VrtDebugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A line for whoever runs a server (a peer dropped, and why): to standard
// error, or to the same log file when "transport_debug_log" names one.
void VrtLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
