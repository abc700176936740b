// Makes the shipped configuration database "bossConfig.db": the table
// BOSSHPZ with the installation's edition suffix in BOSSWH, keyed with the
// store's pass phrase.
//
// Usage: make_boss_config OUTPUT_FILE [EDITION_SUFFIX]   (default "#9000")
#include <cstdio>
#include <string>

#include "local_store/store_settings.h"
#include "sqlite_access/sqlite_db.h"

namespace {

// The suffix is our own build input; still, keep it a plain short text.
bool IsSuffix(const std::string& text) {
  if (text.empty() || text.size() > 32) return false;
  for (char ch : text) {
    if (ch == '\'' || static_cast<unsigned char>(ch) < 0x20) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make_boss_config OUTPUT_FILE [EDITION_SUFFIX]\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::string suffix = argc == 3 ? argv[2] : "#9000";
  if (!IsSuffix(suffix)) {
    std::fprintf(stderr, "make_boss_config: bad edition suffix\n");
    return 2;
  }
  const std::string temp = path + ".tmp";
  std::remove(temp.c_str());
  {
    CSqliteDb db;
    if (db.OpenDatebase(temp, local_store::DatabasePassPhrase()) != 0) {
      std::fprintf(stderr, "make_boss_config: cannot open %s\n", temp.c_str());
      return 1;
    }
    const std::string script =
        "CREATE TABLE BOSSHPZ (BOSSWH VARCHAR(32));\n"
        "INSERT INTO BOSSHPZ (BOSSWH) VALUES ('" + suffix + "');\n";
    const int result = db.ExeSql(script, EXE_SQL_WAY_BATCH);
    db.CloseDatabase();
    if (result != 0) {
      std::fprintf(stderr, "make_boss_config: script failed (%d)\n", result);
      std::remove(temp.c_str());
      return 1;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "make_boss_config: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
