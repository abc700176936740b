/*
 * Reads a company's test data from sectioned text into a CompanyData, answers lookups on it and
 * writes it back as the same kind of text. Reading takes two passes: each row is parsed and stored
 * as its line comes, then ids that name other rows are checked once the whole text is in, so
 * sections may stand in any order. Rows whose references need that second pass leave their line
 * number behind, so a late failure still names its line. Lookups by id go through position maps
 * that Index() rebuilds, and fall back to a scan when the counts disagree. The writer mirrors the
 * reader's column order, so a column changed in one must change in the other.
 */
#include "testing/company_data/company_data.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace companydata {

namespace {

// Strips blanks, tabs and carriage returns at both ends and keeps those inside. Text of blanks
// alone gives an empty string, which has to be caught first: without a first character to keep
// there is no range to cut.
std::string Trim(const std::string& text) {
  const char* blanks = " \t\r";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Cuts at each separator and trims the pieces, so n separators always give n + 1 fields. "7 | | x"
// gives "7", "" and "x", "7 |" gives "7" and "", and an empty line gives one empty field, not
// none. The exact column count in Read and the list columns rely on empty pieces being kept.
std::vector<std::string> SplitColumns(const std::string& line, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t bar = line.find(separator, start);
    fields.push_back(Trim(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return fields;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsUtf8(const std::string& text) {
  // i stands on a lead byte at the top of each round. The lead tells how many continuation bytes
  // follow and gives the value's top bits. C0 and C1 are missing from the ranges because they
  // could only start overlong forms of ASCII, and F5 and above would pass U+10FFFF.
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int more = 0;
    unsigned value = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      value = lead & 0x07;
    } else {
      return false;
    }
    // The last byte of the sequence is at i + more, so it must lie inside the text before the loop
    // below reads it. A lone E4 at the end of a line fails here.
    if (i + more >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      // A continuation byte has the form 10xxxxxx; its low six bits are appended to the value.
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule out all bad forms, so the decoded value is checked as
    // well. E0 80 80 decodes to 0, below 0x800, and is overlong; ED A0 80 decodes to 0xD800, a
    // surrogate; F4 90 80 80 decodes to 0x110000, past the last code point. Two-byte forms need no
    // check here, since leads from C2 on start at 0x80.
    if ((more == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (more == 3 && (value < 0x10000 || value > 0x10FFFF)))
      return false;
    i += more + 1;
  }
  return true;
}

// Accepts a decimal number only when it takes up the whole text: "12" passes, "12x" stops at the x
// and fails. *out is written on success alone.
bool ReadNumber(const std::string& text, int64_t* out) {
  // strtoll would turn empty text into 0 with end on the terminator, which would pass the test
  // below, so an empty column has to be refused first.
  if (text.empty()) return false;
  // strtoll reports overflow only through errno and does not clear it on success, so a value left
  // by an earlier call would look like a failure here.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0') return false;
  *out = value;
  return true;
}

// One section of the file: its column names and what a row becomes.
struct Section {
  std::vector<const char*> columns;  // empty: a key-value section
  // Takes the row's fields (already counted); false with a message.
  std::function<bool(const std::vector<std::string>&, std::string*)> row;
};

// Parses one text into the CompanyData it was given. The section handlers capture this, so a
// Reader must stay where it was built and not be copied or moved. The line counter and the id sets
// are never reset, so one Reader serves one Read.
class Reader {
 public:
  // Keeps only the pointer: the CompanyData has to outlive the reader.
  explicit Reader(CompanyData* data) : data_(data) { DefineSections(); }

  // Goes through the lines, switching the current section at each header and handing each data row
  // to that section's handler, then checks the references. The first error ends the reading, and
  // *error gets the line and the reason. On failure the CompanyData is left partly filled, which
  // is why ParseCompanyData reads into a local one.
  bool Read(const std::string& text, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    // Points into sections_. A std::map keeps its elements in place, and the only names looked up
    // with [] later are ones already found, so the pointer stays good for the whole loop.
    const Section* section = nullptr;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
      ++lineNo_;
      if (!IsUtf8(line)) return Fail(error, "not UTF-8 text");
      // getline cuts at the newline only, so a line of a CRLF file still ends in a carriage
      // return. One is dropped here; a further one, or one inside the line, fails as a control
      // character below.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The cast matters where char is signed: the bytes of a UTF-8 sequence would then be
      // negative and be taken for control characters. Tabs are let through since Trim treats them
      // as blanks.
      for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return Fail(error, "a control character");
      const std::string text_line = Trim(line);
      // A # makes a comment only as the first non-blank character; further on in a row it is part
      // of the data.
      if (text_line.empty() || text_line[0] == '#') continue;
      if (text_line.front() == '[') {
        // A lone "[" fails here too, as its last character is the bracket itself, so the text cut
        // out below always has both brackets to drop.
        if (text_line.back() != ']') return Fail(error, "section header without \"]\"");
        const std::string name = Trim(text_line.substr(1, text_line.size() - 2));
        auto found = sections_.find(name);
        if (found == sections_.end()) return Fail(error, "unknown section [" + name + "]");
        // Each section may be opened once, so all its rows stand together under one header.
        if (!seen.insert(name).second) return Fail(error, "section [" + name + "] appears twice");
        section = &found->second;
        sectionName_ = name;
        continue;
      }
      if (section == nullptr) return Fail(error, "a row before the first section");
      std::string why;
      if (section->columns.empty()) {
        // The first = splits the line, so a value may hold more of them: "a = b=c" gives the key
        // "a" and the value "b=c". The key must not be empty, the value may be.
        const size_t equals = text_line.find('=');
        if (equals == std::string::npos || Trim(text_line.substr(0, equals)).empty())
          return Fail(error, "expected key = value in [" + sectionName_ + "]");
        if (!section->row({Trim(text_line.substr(0, equals)), Trim(text_line.substr(equals + 1))}, &why))
          return Fail(error, why);
        continue;
      }
      const std::vector<std::string> fields = SplitColumns(text_line, '|');
      // Handlers index their fields without checking, so the count must match exactly before one
      // is called. A row with empty trailing columns still needs its separators.
      if (fields.size() != section->columns.size()) {
        return Fail(error, "[" + sectionName_ + "] has " + std::to_string(section->columns.size()) +
                               " columns, the row has " + std::to_string(fields.size()));
      }
      if (!section->row(fields, &why)) return Fail(error, why);
    }
    data_->Index();
    // Runs only after the last line, when each id that a row may name has been read.
    return CheckReferences(error);
  }

 private:
  // For errors found while reading, on the current line; FailAt is for checks made after it, with
  // a line noted earlier. Both return false so that a caller can fail and return in one statement,
  // and a null error just drops the message.
  bool Fail(std::string* error, const std::string& why) const { return FailAt(error, lineNo_, why); }
  static bool FailAt(std::string* error, int line, const std::string& why) {
    if (error != nullptr) *error = "line " + std::to_string(line) + ": " + why;
    return false;
  }

  // Reads column index of fields as a number into *out.
  bool Number(const std::vector<std::string>& fields, size_t index, int64_t* out, std::string* why) {
    // On failure the message names the column by its header name from the current section. That
    // needs a section with columns; a key-value handler calls ReadNumber itself, as its column
    // list is empty.
    if (ReadNumber(fields[index], out)) return true;
    *why = std::string(sections_[sectionName_].columns[index]) + " is not a number: \"" + fields[index] + "\"";
    return false;
  }
  // Like Number, for fields held in an int. The value is read as 64 bits and compared before it is
  // narrowed, so 2147483648 is refused rather than wrapped.
  bool Small(const std::vector<std::string>& fields, size_t index, int* out, std::string* why) {
    int64_t value = 0;
    if (!Number(fields, index, &value, why)) return false;
    if (value < INT32_MIN || value > INT32_MAX) {
      *why = std::string(sections_[sectionName_].columns[index]) + " is out of range";
      return false;
    }
    *out = static_cast<int>(value);
    return true;
  }
  // Records the id and fails if it was there before. The caller chooses the set, and with it how
  // far an id must be unique.
  bool Unique(std::set<int64_t>& ids, int64_t id, std::string* why) {
    if (ids.insert(id).second) return true;
    *why = "id " + std::to_string(id) + " is defined twice in [" + sectionName_ + "]";
    return false;
  }

  // Fills the table that drives Read: for each section its columns and a handler that turns a row
  // into a record. The numbers in f[n], Number and Small are positions in that section's column
  // list, so moving a column means changing them, and FormatCompanyData, together. A handler
  // checks only what its row, or rows already read, can tell; what names rows of other sections
  // waits for CheckReferences, and such a handler stores lineNo_ with each record it adds.
  void DefineSections() {
    sections_["settings"] = {{}, [this](const std::vector<std::string>& kv, std::string* why) {
                               if (kv[0] != "change_time") {
                                 *why = "unknown setting \"" + kv[0] + "\"";
                                 return false;
                               }
                               data_->changeTime = kv[1];
                               return true;
                             }};
    // Unlike settings, limits take any key. They are kept as pairs in the order read.
    sections_["limits"] = {{}, [this](const std::vector<std::string>& kv, std::string* why) {
                             int64_t value = 0;
                             if (!ReadNumber(kv[1], &value)) {
                               *why = "limit " + kv[0] + " is not a number: \"" + kv[1] + "\"";
                               return false;
                             }
                             data_->limits.emplace_back(kv[0], value);
                             return true;
                           }};
    sections_["companies"] = {
        {"id", "boss", "name", "short_name", "parent_id"}, [this](const std::vector<std::string>& f, std::string* why) {
          Company c;
          if (!Number(f, 0, &c.id, why) || !Number(f, 4, &c.parentId, why) || !Unique(companyIds_, c.id, why))
            return false;
          // BossOf answers with an empty string when a person's company is unknown, so a company
          // must not have an empty boss of its own.
          if (f[1].empty()) {
            *why = "boss is empty";
            return false;
          }
          c.boss = f[1];
          c.name = f[2];
          c.shortName = f[3];
          // parent_id -1 marks the own company. The count rises only for such rows, because the
          // right side of && runs only then; the second one fails here, and having none at all
          // fails in CheckReferences.
          if (c.parentId == -1 && ++ownCompanies_ > 1) {
            *why = "a second company with parent_id -1";
            return false;
          }
          data_->companies.push_back(c);
          return true;
        }};
    sections_["departments"] = {
        {"id", "name", "parent_id"}, [this](const std::vector<std::string>& f, std::string* why) {
          Department d;
          if (!Number(f, 0, &d.id, why) || !Number(f, 2, &d.parentId, why) || !Unique(departmentIds_, d.id, why))
            return false;
          d.name = f[1];
          data_->departments.push_back(d);
          // Pushed together with the record, so index i of both lists means the same row.
          // CheckReferences depends on that for its line numbers, here and in the other sections
          // that keep lines.
          departmentLines_.push_back(lineNo_);
          return true;
        }};
    // An employee row names a department but no company; CheckReferences gives employees the own
    // company's id later, since that company may not have been read yet.
    sections_["employees"] = {{"id", "employee_no", "name", "gender", "department_id", "state", "title", "stopped"},
                              [this](const std::vector<std::string>& f, std::string* why) {
                                Person p;
                                int64_t stopped = 0;
                                if (!Number(f, 0, &p.id, why) || !Number(f, 4, &p.departmentId, why) ||
                                    !Small(f, 5, &p.state, why) || !Number(f, 7, &stopped, why) ||
                                    !Unique(personIds_, p.id, why))
                                  return false;
                                p.employeeNo = f[1];
                                p.name = f[2];
                                p.gender = f[3];
                                p.title = f[6];
                                // Any number but 0 counts as stopped; it is written back as 1.
                                p.stopped = stopped != 0;
                                // Employees and contacts are gathered apart and joined only in
                                // CheckReferences, so that their order in the person list does not
                                // hang on which section came first.
                                employees_.push_back(p);
                                employeeLines_.push_back(lineNo_);
                                return true;
                              }};
    // Contacts are persons of a named company. They share personIds_ with the employees, so an id
    // used in one section cannot be used in the other, and a lookup by id finds one person.
    sections_["contacts"] = {{"id", "company_id", "employee_no", "name", "gender", "state", "phone", "mobile", "email",
                              "signature", "title"},
                             [this](const std::vector<std::string>& f, std::string* why) {
                               Person p;
                               p.employee = false;
                               if (!Number(f, 0, &p.id, why) || !Number(f, 1, &p.companyId, why) ||
                                   !Small(f, 5, &p.state, why) || !Unique(personIds_, p.id, why))
                                 return false;
                               p.employeeNo = f[2];
                               p.name = f[3];
                               p.gender = f[4];
                               p.phone = f[6];
                               p.mobile = f[7];
                               p.email = f[8];
                               p.signature = f[9];
                               p.title = f[10];
                               contacts_.push_back(p);
                               contactLines_.push_back(lineNo_);
                               return true;
                             }};
    sections_["accounts"] = {
        {"boss", "suffix", "employee_no", "password", "answer", "rights", "business_level", "modules"},
        [this](const std::vector<std::string>& f, std::string* why) {
          Account a;
          a.boss = f[0];
          a.suffix = f[1];
          a.employeeNo = f[2];
          a.password = f[3];
          a.answer = f[4];
          a.rights = f[5];
          int64_t code = 0;
          // The answer is kept as text in each case; the number is parsed only to validate it and
          // code is then dropped.
          if (a.answer != "ok" && a.answer != "blocked" && a.answer != "empty" && !ReadNumber(a.answer, &code)) {
            *why = "answer must be ok, blocked, empty or a number: \"" + a.answer + "\"";
            return false;
          }
          if (!Small(f, 6, &a.businessLevel, why)) return false;
          if (a.businessLevel < 0 || a.businessLevel > 2) {
            *why = "business_level must be 0, 1 or 2";
            return false;
          }
          // "-" means no modules. An empty column is not the same: it splits into one empty code,
          // which CheckReferences refuses, since a module's code cannot be empty.
          if (f[7] != "-") a.modules = SplitColumns(f[7], ',');
          for (const Account& other : data_->accounts) {
            // Compares boss and suffix joined, not one by one: boss "12" with suffix "3" and boss
            // "1" with suffix "23" both make "123" and clash when the employee number is the same
            // too.
            if (other.boss + other.suffix == a.boss + a.suffix && other.employeeNo == a.employeeNo) {
              *why = "account " + a.boss + a.suffix + " " + a.employeeNo + " is defined twice";
              return false;
            }
          }
          data_->accounts.push_back(a);
          accountLines_.push_back(lineNo_);
          return true;
        }};
    // Friend groups belong to an owner, so the same id may occur under different owners; that is
    // why Unique is not used here.
    sections_["friend_groups"] = {{"owner_id", "id", "name"},
                                  [this](const std::vector<std::string>& f, std::string* why) {
                                    FriendGroup g;
                                    if (!Number(f, 0, &g.ownerId, why) || !Number(f, 1, &g.id, why)) return false;
                                    g.name = f[2];
                                    data_->friendGroups.push_back(g);
                                    friendGroupLines_.push_back(lineNo_);
                                    return true;
                                  }};
    sections_["friends"] = {
        {"owner_id", "person_id", "group_id", "remark"}, [this](const std::vector<std::string>& f, std::string* why) {
          Friend fr;
          if (!Number(f, 0, &fr.ownerId, why) || !Number(f, 1, &fr.personId, why) || !Number(f, 2, &fr.groupId, why))
            return false;
          fr.remark = f[3];
          data_->friends.push_back(fr);
          friendLines_.push_back(lineNo_);
          return true;
        }};
    sections_["company_friend_groups"] = {{"id", "name", "kind"},
                                          [this](const std::vector<std::string>& f, std::string* why) {
                                            CompanyFriendGroup g;
                                            if (!Number(f, 0, &g.id, why) || !Small(f, 2, &g.kind, why)) return false;
                                            g.name = f[1];
                                            data_->companyFriendGroups.push_back(g);
                                            return true;
                                          }};
    sections_["company_friends"] = {{"relation_id", "group_id", "company_id", "kind", "remark"},
                                    [this](const std::vector<std::string>& f, std::string* why) {
                                      CompanyFriend c;
                                      if (!Number(f, 0, &c.relationId, why) || !Number(f, 1, &c.groupId, why) ||
                                          !Number(f, 2, &c.companyId, why) || !Small(f, 3, &c.kind, why))
                                        return false;
                                      c.remark = f[4];
                                      data_->companyFriends.push_back(c);
                                      companyFriendLines_.push_back(lineNo_);
                                      return true;
                                    }};
    sections_["partner_groups"] = {{"id", "name", "kind"}, [this](const std::vector<std::string>& f, std::string* why) {
                                     PartnerGroup g;
                                     if (!Number(f, 0, &g.id, why) || !Small(f, 2, &g.kind, why)) return false;
                                     g.name = f[1];
                                     data_->partnerGroups.push_back(g);
                                     return true;
                                   }};
    sections_["partners"] = {
        {"record_id", "group_ids", "company_id", "remark", "kind"},
        [this](const std::vector<std::string>& f, std::string* why) {
          Partner p;
          if (!Number(f, 0, &p.recordId, why) || !Number(f, 2, &p.companyId, why) || !Small(f, 4, &p.kind, why))
            return false;
          // An empty column splits into one empty item, which is not a number, so a partner needs
          // at least one group id. "3, 5" gives 3 and 5.
          for (const std::string& id : SplitColumns(f[1], ',')) {
            int64_t value = 0;
            if (!ReadNumber(id, &value)) {
              *why = "group_ids must be numbers joined by \",\": \"" + f[1] + "\"";
              return false;
            }
            p.groupIds.push_back(value);
          }
          p.remark = f[3];
          data_->partners.push_back(p);
          partnerLines_.push_back(lineNo_);
          return true;
        }};
    sections_["groups"] = {
        {"id", "number", "kind", "name", "intro", "note"}, [this](const std::vector<std::string>& f, std::string* why) {
          Group g;
          if (!Number(f, 0, &g.id, why) || !Small(f, 2, &g.kind, why) || !Unique(groupIds_, g.id, why)) return false;
          g.number = f[1];
          g.name = f[3];
          g.intro = f[4];
          g.note = f[5];
          data_->groups.push_back(g);
          return true;
        }};
    sections_["group_members"] = {
        {"group_id", "person_id", "member_type", "nickname"},
        [this](const std::vector<std::string>& f, std::string* why) {
          GroupMember m;
          if (!Number(f, 0, &m.groupId, why) || !Number(f, 1, &m.personId, why) || !Small(f, 2, &m.memberType, why))
            return false;
          m.nickname = f[3];
          data_->groupMembers.push_back(m);
          groupMemberLines_.push_back(lineNo_);
          return true;
        }};
    sections_["recent"] = {{"owner_id", "kind", "target_id", "time"},
                           [this](const std::vector<std::string>& f, std::string* why) {
                             Recent r;
                             if (!Number(f, 0, &r.ownerId, why) || !Number(f, 2, &r.targetId, why)) return false;
                             // The word is reduced to a flag, which later decides whether
                             // target_id is looked up among the groups or among the persons.
                             if (f[1] != "person" && f[1] != "group") {
                               *why = "kind must be person or group: \"" + f[1] + "\"";
                               return false;
                             }
                             r.group = f[1] == "group";
                             r.time = f[3];
                             data_->recents.push_back(r);
                             recentLines_.push_back(lineNo_);
                             return true;
                           }};
    sections_["modules"] = {{"code", "name", "url"}, [this](const std::vector<std::string>& f, std::string* why) {
                              if (f[0].empty()) {
                                *why = "code is empty";
                                return false;
                              }
                              data_->modules.push_back(Module{f[0], f[1], f[2]});
                              return true;
                            }};
    sections_["deal_info"] = {{"first", "second", "third"}, [this](const std::vector<std::string>& f, std::string*) {
                                // The row is kept whole. Read has already made sure of three
                                // fields, which FormatCompanyData then takes by position.
                                data_->dealInfo.push_back(f);
                                return true;
                              }};
    // Checks the ids, the kind and the font; the other columns are taken over as text.
    sections_["offline_messages"] = {
        {"receiver_id", "sender_account", "field_2", "kind", "sender_id", "field_5", "time", "font", "key_first",
         "key_second", "text"},
        [this](const std::vector<std::string>& f, std::string* why) {
          OfflineMessage m;
          if (!Number(f, 0, &m.receiverId, why) || !Small(f, 3, &m.kind, why) || !Number(f, 4, &m.senderId, why))
            return false;
          // Writes the converted font straight into m, so the message has to quote the raw column
          // instead.
          if (!FontDescriptor(f[7], &m.font)) {
            *why = "font must be nine values joined by \",\" or empty: \"" + f[7] + "\"";
            return false;
          }
          m.senderAccount = f[1];
          m.field2 = f[2];
          m.field5 = f[5];
          m.time = f[6];
          m.keyFirst = f[8];
          m.keySecond = f[9];
          m.text = f[10];
          data_->offlineMessages.push_back(m);
          offlineMessageLines_.push_back(lineNo_);
          return true;
        }};
    sections_["offline_notices"] = {
        {"receiver_id", "notice_id", "sender_account", "f1", "f2", "f4", "time", "sender_id", "scope"},
        [this](const std::vector<std::string>& f, std::string* why) {
          OfflineNotice n;
          if (!Number(f, 0, &n.receiverId, why) || !Number(f, 7, &n.senderId, why)) return false;
          if (f[1].empty()) {
            *why = "notice_id is empty";
            return false;
          }
          n.noticeId = f[1];
          n.senderAccount = f[2];
          n.f1 = f[3];
          n.f2 = f[4];
          n.f4 = f[5];
          n.time = f[6];
          n.scope = f[8];
          data_->offlineNotices.push_back(n);
          offlineNoticeLines_.push_back(lineNo_);
          return true;
        }};
  }

  // A font column: nine values joined by "," (the first six decimal, the
  // last two hexadecimal), or empty; *descriptor gets each value followed
  // by the descriptor's separator.
  static bool FontDescriptor(const std::string& column, std::string* descriptor) {
    // Cleared first because an empty column is valid and must give an empty descriptor.
    descriptor->clear();
    if (column.empty()) return true;
    const std::vector<std::string> values = SplitColumns(column, ',');
    if (values.size() != 9) return false;
    for (size_t i = 0; i < values.size(); ++i) {
      int64_t number = 0;
      // Positions 0 to 5 must be decimal and 7 and 8 non-empty hexadecimal; position 6 is taken as
      // it stands.
      if (i < 6 && !ReadNumber(values[i], &number)) return false;
      if (i >= 7 && (values[i].empty() || values[i].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos))
        return false;
      *descriptor += values[i] + kFontFieldEnd;
    }
    return true;
  }

  // The second pass: joins the person list, settles what could not be known row by row, and then
  // looks up the ids that rows use for others. The order matters at the start: persons must be
  // joined, employees given their company and the maps rebuilt before the first lookup. It also
  // changes data, as it expands the accounts' "*" modules.
  bool CheckReferences(std::string* error) {
    // Employees come first in the person list, contacts after them.
    data_->persons = employees_;
    data_->persons.insert(data_->persons.end(), contacts_.begin(), contacts_.end());
    const Company* own = nullptr;
    // At most one company can match, since the companies handler refuses a second.
    for (const Company& c : data_->companies)
      if (c.parentId == -1) own = &c;
    // No single row is to blame, so the last line read is named.
    if (own == nullptr) return FailAt(error, lineNo_, "no company with parent_id -1 (the own company)");
    // Must come before the accounts are checked: FindPerson by boss goes from the person's
    // companyId to the company's boss, and would miss employees without one.
    for (Person& p : data_->persons)
      if (p.employee) p.companyId = own->id;
    // The persons were put in only just now, so the maps have to be built again to cover them.
    data_->Index();

    for (size_t i = 0; i < data_->departments.size(); ++i) {
      const int64_t parent = data_->departments[i].parentId;
      // -1 means no parent. Checking after all rows are read lets a department stand above its
      // parent in the text.
      if (parent != -1 && departmentIds_.count(parent) == 0)
        return FailAt(error, departmentLines_[i], "unknown parent department " + std::to_string(parent));
    }
    // Walks employees_, not the joined list, because employeeLines_ runs parallel to it.
    for (size_t i = 0; i < employees_.size(); ++i) {
      if (departmentIds_.count(employees_[i].departmentId) == 0)
        return FailAt(error, employeeLines_[i], "unknown department " + std::to_string(employees_[i].departmentId));
    }
    for (size_t i = 0; i < contacts_.size(); ++i) {
      if (data_->FindCompany(contacts_[i].companyId) == nullptr)
        return FailAt(error, contactLines_[i], "unknown company " + std::to_string(contacts_[i].companyId));
    }
    for (size_t i = 0; i < data_->accounts.size(); ++i) {
      Account& a = data_->accounts[i];
      // An account names its person by boss and employee number, not by id, and may belong to a
      // contact as well as to an employee.
      if (data_->FindPerson(a.boss, a.employeeNo) == nullptr)
        return FailAt(error, accountLines_[i],
                      "no person with boss " + a.boss + " and employee number " + a.employeeNo);
      // A lone "*" stands for all modules and is replaced by their codes here, once [modules] has
      // surely been read. In a longer list such as "*,a" it is looked up like any other code.
      if (a.modules.size() == 1 && a.modules[0] == "*") {
        a.modules.clear();
        for (const Module& m : data_->modules) a.modules.push_back(m.code);
      }
      for (const std::string& code : a.modules) {
        bool known = false;
        for (const Module& m : data_->modules) known = known || m.code == code;
        if (!known) return FailAt(error, accountLines_[i], "unknown module " + code);
      }
    }
    for (size_t i = 0; i < data_->friendGroups.size(); ++i) {
      if (data_->FindPerson(data_->friendGroups[i].ownerId) == nullptr)
        return FailAt(error, friendGroupLines_[i], "unknown owner " + std::to_string(data_->friendGroups[i].ownerId));
    }
    for (size_t i = 0; i < data_->friends.size(); ++i) {
      const Friend& f = data_->friends[i];
      if (data_->FindPerson(f.ownerId) == nullptr)
        return FailAt(error, friendLines_[i], "unknown owner " + std::to_string(f.ownerId));
      if (data_->FindPerson(f.personId) == nullptr)
        return FailAt(error, friendLines_[i], "unknown person " + std::to_string(f.personId));
      // The group must belong to the same owner: group 2 of owner 10 does not serve a friend row
      // of owner 11.
      bool group = false;
      for (const FriendGroup& g : data_->friendGroups) group = group || (g.id == f.groupId && g.ownerId == f.ownerId);
      if (!group) return FailAt(error, friendLines_[i], "owner has no friend group " + std::to_string(f.groupId));
    }
    for (size_t i = 0; i < data_->companyFriends.size(); ++i) {
      if (data_->FindCompany(data_->companyFriends[i].companyId) == nullptr)
        return FailAt(error, companyFriendLines_[i],
                      "unknown company " + std::to_string(data_->companyFriends[i].companyId));
    }
    for (size_t i = 0; i < data_->partners.size(); ++i) {
      const Partner& p = data_->partners[i];
      if (data_->FindCompany(p.companyId) == nullptr)
        return FailAt(error, partnerLines_[i], "unknown company " + std::to_string(p.companyId));
      for (int64_t id : p.groupIds) {
        bool known = false;
        for (const PartnerGroup& g : data_->partnerGroups) known = known || g.id == id;
        if (!known) return FailAt(error, partnerLines_[i], "unknown partner group " + std::to_string(id));
      }
    }
    std::set<int64_t> owned;  // groups whose owner was listed
    for (size_t i = 0; i < data_->groupMembers.size(); ++i) {
      const GroupMember& m = data_->groupMembers[i];
      if (data_->FindGroup(m.groupId) == nullptr)
        return FailAt(error, groupMemberLines_[i], "unknown group " + std::to_string(m.groupId));
      if (data_->FindPerson(m.personId) == nullptr)
        return FailAt(error, groupMemberLines_[i], "unknown person " + std::to_string(m.personId));
      if (m.memberType < 0 || m.memberType > 2)
        return FailAt(error, groupMemberLines_[i], "member_type must be 0 (owner), 1 (manager) or 2 (member)");
      // insert gives false for a group already in the set, so a second owner fails on its own
      // line. A group with no owner row passes.
      if (m.memberType == 0 && !owned.insert(m.groupId).second)
        return FailAt(error, groupMemberLines_[i], "group " + std::to_string(m.groupId) + " has an owner already");
    }
    for (size_t i = 0; i < data_->recents.size(); ++i) {
      const Recent& r = data_->recents[i];
      if (data_->FindPerson(r.ownerId) == nullptr)
        return FailAt(error, recentLines_[i], "unknown owner " + std::to_string(r.ownerId));
      // Person and group ids are separate sets, so the same number may exist in both; the row's
      // kind decides which one counts.
      const bool known = r.group ? data_->FindGroup(r.targetId) != nullptr : data_->FindPerson(r.targetId) != nullptr;
      if (!known) return FailAt(error, recentLines_[i], "unknown target " + std::to_string(r.targetId));
    }
    for (size_t i = 0; i < data_->offlineMessages.size(); ++i) {
      // Only the receiver has to be a known person; the sender's id is not looked up, here or for
      // notices.
      const int64_t receiver = data_->offlineMessages[i].receiverId;
      if (data_->FindPerson(receiver) == nullptr)
        return FailAt(error, offlineMessageLines_[i], "unknown receiver " + std::to_string(receiver));
    }
    for (size_t i = 0; i < data_->offlineNotices.size(); ++i) {
      const int64_t receiver = data_->offlineNotices[i].receiverId;
      if (data_->FindPerson(receiver) == nullptr)
        return FailAt(error, offlineNoticeLines_[i], "unknown receiver " + std::to_string(receiver));
    }
    return true;
  }

  // Not owned; filled during Read and completed by CheckReferences.
  CompanyData* data_;
  std::map<std::string, Section> sections_;
  // Always the name of the section whose rows are being read; Number, Small and Unique use it for
  // their messages.
  std::string sectionName_;
  int lineNo_ = 0;
  int ownCompanies_ = 0;
  // Ids seen so far. departmentIds_ also serves CheckReferences as the list of known departments,
  // as CompanyData is not asked for them.
  std::set<int64_t> companyIds_, departmentIds_, personIds_, groupIds_;
  std::vector<Person> employees_, contacts_;
  // Line numbers, each list parallel to the records of its section: entry i is the line that
  // record i came from.
  std::vector<int> departmentLines_, employeeLines_, contactLines_, accountLines_, friendGroupLines_, friendLines_,
      companyFriendLines_, partnerLines_, groupMemberLines_, recentLines_, offlineMessageLines_, offlineNoticeLines_;
};

}  // namespace

// Maps ids to positions in the vectors, not to addresses, so the maps stay right when the vectors
// are moved or reallocated. For a repeated id, emplace keeps the first position. Call it again
// after changing persons, companies or groups.
void CompanyData::Index() {
  personIndex_.clear();
  companyIndex_.clear();
  groupIndex_.clear();
  for (size_t i = 0; i < persons.size(); ++i) personIndex_.emplace(persons[i].id, i);
  for (size_t i = 0; i < companies.size(); ++i) companyIndex_.emplace(companies[i].id, i);
  for (size_t i = 0; i < groups.size(); ++i) groupIndex_.emplace(groups[i].id, i);
}

namespace {

// Uses the map when it has as many entries as the vector, else scans. With 3 items indexed and a
// fourth pushed, 4 differs from 3, so the new item is still found by the scan. With equal counts
// an id missing from the map is taken as unknown, so after changing an id in place Index() must
// run before the new id can be found. The pointer returned points into the vector and lasts only
// until the vector changes.
template <typename T>
const T* Lookup(const std::vector<T>& items, const std::map<int64_t, size_t>& index, int64_t id) {
  if (index.size() == items.size()) {
    auto found = index.find(id);
    if (found == index.end()) return nullptr;
    // Even a found position is checked against the item there, since items may have been reordered
    // or replaced without changing their count; if it does not fit, the scan below decides.
    if (found->second < items.size() && items[found->second].id == id) return &items[found->second];
  }
  for (const T& item : items)  // the index is stale
    if (item.id == id) return &item;
  return nullptr;
}

}  // namespace

const Company* CompanyData::OwnCompany() const {
  for (const Company& c : companies)
    if (c.parentId == -1) return &c;
  return nullptr;
}

const Company* CompanyData::FindCompany(int64_t id) const { return Lookup(companies, companyIndex_, id); }
const Person* CompanyData::FindPerson(int64_t id) const { return Lookup(persons, personIndex_, id); }
const Group* CompanyData::FindGroup(int64_t id) const { return Lookup(groups, groupIndex_, id); }

// A number is unique only together with a kind as far as this search goes, so both must match; the
// first match in file order wins.
const Group* CompanyData::FindGroup(const std::string& number, int kind) const {
  for (const Group& g : groups)
    if (g.number == number && g.kind == kind) return &g;
  return nullptr;
}

bool CompanyData::IsGroupMember(int64_t groupId, int64_t personId) const {
  for (const GroupMember& m : groupMembers)
    if (m.groupId == groupId && m.personId == personId) return true;
  return false;
}

// Compares the employee number first, since BossOf needs a company lookup for each person it is
// asked about. In parsed data employees precede contacts, so an employee wins if both match.
const Person* CompanyData::FindPerson(const std::string& boss, const std::string& employeeNo) const {
  for (const Person& p : persons)
    if (p.employeeNo == employeeNo && BossOf(p) == boss) return &p;
  return nullptr;
}

// An unknown company gives an empty string, not an error; callers compare it with a boss, and
// parsed companies never have an empty one.
std::string CompanyData::BossOf(const Person& person) const {
  const Company* company = FindCompany(person.companyId);
  return company != nullptr ? company->boss : std::string();
}

// Reads into a local CompanyData and moves it out only on success, so a failed parse leaves *out
// as it was.
bool ParseCompanyData(const std::string& text, CompanyData* out, std::string* error) {
  CompanyData data;
  Reader reader(&data);
  if (!reader.Read(text, error)) return false;
  *out = std::move(data);
  // Builds the maps for the final object, so its lookups do not depend on what the move carried
  // over.
  out->Index();
  return true;
}

bool ReadCompanyFile(const std::string& path, CompanyData* out, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error != nullptr) *error = path + ": cannot be read";
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (ParseCompanyData(text.str(), out, error)) return true;
  if (error != nullptr) *error = path + ": " + *error;
  return false;
}

// Writes the sections in a fixed order, with each row's columns as DefineSections expects them, so
// parsed data can be read again. Comments, spacing and the original order of sections are not
// kept. Values go out unescaped: text that holds "|" or a line break would shift or split a row.
std::string FormatCompanyData(const CompanyData& d) {
  std::ostringstream out;
  // Joins fields with " | ". Empty fields still get their separators: 5, "" and "" give "5 |  | ",
  // and after trimming the reader still counts three columns.
  auto row = [&out](std::initializer_list<std::string> fields) {
    bool first = true;
    for (const std::string& field : fields) {
      out << (first ? "" : " | ") << field;
      first = false;
    }
    out << '\n';
  };
  auto n = [](int64_t value) { return std::to_string(value); };
  out << "[settings]\nchange_time = " << d.changeTime << "\n\n[limits]\n";
  for (const auto& [key, value] : d.limits) out << key << " = " << value << '\n';
  out << "\n[companies]\n";
  for (const Company& c : d.companies) row({n(c.id), c.boss, c.name, c.shortName, n(c.parentId)});
  out << "\n[departments]\n";
  for (const Department& x : d.departments) row({n(x.id), x.name, n(x.parentId)});
  out << "\n[employees]\n";
  // The person list holds both kinds, and the employee flag sends each person to the right
  // section. Employees go out without their company id, as the reader fills that in.
  for (const Person& p : d.persons)
    if (p.employee)
      row({n(p.id), p.employeeNo, p.name, p.gender, n(p.departmentId), n(p.state), p.title, p.stopped ? "1" : "0"});
  out << "\n[contacts]\n";
  for (const Person& p : d.persons)
    if (!p.employee)
      row({n(p.id), n(p.companyId), p.employeeNo, p.name, p.gender, n(p.state), p.phone, p.mobile, p.email, p.signature,
           p.title});
  out << "\n[accounts]\n";
  for (const Account& a : d.accounts) {
    std::string modules;
    // A comma goes before each code but the first, so codes a and b give "a,b". An account read
    // with "*" is written with the codes it was expanded to.
    for (const std::string& m : a.modules) modules += (modules.empty() ? "" : ",") + m;
    row({a.boss, a.suffix, a.employeeNo, a.password, a.answer, a.rights, n(a.businessLevel),
         modules.empty() ? "-" : modules});
  }
  out << "\n[friend_groups]\n";
  for (const FriendGroup& g : d.friendGroups) row({n(g.ownerId), n(g.id), g.name});
  out << "\n[friends]\n";
  for (const Friend& f : d.friends) row({n(f.ownerId), n(f.personId), n(f.groupId), f.remark});
  out << "\n[company_friend_groups]\n";
  for (const CompanyFriendGroup& g : d.companyFriendGroups) row({n(g.id), g.name, n(g.kind)});
  out << "\n[company_friends]\n";
  for (const CompanyFriend& c : d.companyFriends)
    row({n(c.relationId), n(c.groupId), n(c.companyId), n(c.kind), c.remark});
  out << "\n[partner_groups]\n";
  for (const PartnerGroup& g : d.partnerGroups) row({n(g.id), g.name, n(g.kind)});
  out << "\n[partners]\n";
  for (const Partner& p : d.partners) {
    std::string ids;
    for (int64_t id : p.groupIds) ids += (ids.empty() ? "" : ",") + n(id);
    row({n(p.recordId), ids, n(p.companyId), p.remark, n(p.kind)});
  }
  out << "\n[groups]\n";
  for (const Group& g : d.groups) row({n(g.id), g.number, n(g.kind), g.name, g.intro, g.note});
  out << "\n[group_members]\n";
  for (const GroupMember& m : d.groupMembers) row({n(m.groupId), n(m.personId), n(m.memberType), m.nickname});
  out << "\n[recent]\n";
  for (const Recent& r : d.recents) row({n(r.ownerId), r.group ? "group" : "person", n(r.targetId), r.time});
  out << "\n[modules]\n";
  for (const Module& m : d.modules) row({m.code, m.name, m.url});
  out << "\n[deal_info]\n";
  // at() throws when an entry has fewer than three fields, which matters for data built in code;
  // rows that were read always have three.
  for (const auto& deal : d.dealInfo) row({deal.at(0), deal.at(1), deal.at(2)});
  out << "\n[offline_messages]\n";
  for (const OfflineMessage& m : d.offlineMessages) {
    // The descriptor back in the column's form: its values joined by ",".
    std::string font = m.font;
    // Replaces each separator by a comma, going on just after the comma it put in. sizeof counts
    // the terminating zero, hence the - 1 for the separator's length.
    for (size_t at = font.find(kFontFieldEnd); at != std::string::npos; at = font.find(kFontFieldEnd, at + 1))
      font.replace(at, sizeof kFontFieldEnd - 1, ",");
    // FontDescriptor ends each value with a separator, the last one too, so nine values come back
    // with nine commas. The last is dropped, or the reader would count ten values and refuse the
    // font.
    if (!font.empty()) font.pop_back();
    row({n(m.receiverId), m.senderAccount, m.field2, n(m.kind), n(m.senderId), m.field5, m.time, font, m.keyFirst,
         m.keySecond, m.text});
  }
  out << "\n[offline_notices]\n";
  for (const OfflineNotice& x : d.offlineNotices)
    row({n(x.receiverId), x.noticeId, x.senderAccount, x.f1, x.f2, x.f4, x.time, n(x.senderId), x.scope});
  return out.str();
}

}  // namespace companydata
