// Internal check. A site tests a condition that must hold; when it fails the
// site reports "file: .\<module>\r\nline: <n>\r\nerror: 0\r\n" and the program
// continues. Without a desktop the report goes to standard error.
#pragma once

void VrtReportCheck(const char* module, int line, int error);
// Number of failed checks since the process started (tests read it).
long VrtCheckFailures();

#define VRT_CHECK(cond, module)                 \
  do {                                          \
    if (!(cond)) VrtReportCheck(module, __LINE__, 0); \
  } while (0)
