// Creation scripts of the store's database files (GBK texts). Each script is
// our own constant text; the deployment addresses of the default rows are
// settings and are bound by the creation commands, not written here.
#pragma once

#include <string>

namespace local_store {

// tnkPerson.db: the whole schema with its default rows.
const std::string& PersonSchemaScript();
// tnkPerson.db: the indexes that fit the lookups of the commands, each made
// only where missing, so that files made before them gain them on opening.
// Indexes alone: a file that has them stays readable by any build.
const std::string& PersonLookupIndexScript();
// tnkPerson.db: the table of the user's own asks that await an answer,
// made only where missing, so that every file has it once opened. A table
// of its own: builds that do not know it leave it alone.
const std::string& PersonOwnAsksScript();
// tnkPerson.db: the table of the requests that await the user's answer,
// made only where missing, as the asks' table is.
const std::string& PersonWaitingRequestsScript();
// SaveLoginInfoDb.db: the nine tables (the default rows are bound separately).
const std::string& SaveLoginTablesScript();
// fwqxxpzb.db: three tables, the index and the update-state row (the
// installed-version row is bound separately).
const std::string& ServerConfigTablesScript();
// officeLv.db: the table and its three levels.
const std::string& OfficeLvSchemaScript();

}  // namespace local_store
