// The command codes of the application protocol: one entry per code that
// the client sends or receives, on the main link, the second link or the
// after-update report link. The receive dispatcher, the second link's
// receive loop, the test servers and the benchmarks name codes through this
// list and nothing else.
//
// A thread that receives a link's packets sees each as the thread message
// WM_USER + code; MSG_USER_LINKLOST (18841, above every real code) is the
// link's loss. Codes run up to 18840.
//
// Each entry: X(name, code, links, direction)
//   links      where the code travels: kMain, kSecond, kReport (or several)
//   direction  kIn   only the server sends it, to the client: the server's
//                    own packet, whose header names no sender (its sender
//                    account is empty)
//              kInNamed  only the server sends it, to the client, with the
//                    person it tells of as the header's sender (a
//                    presence, a blocked account, the sender of an image or
//                    of offline files, an applicant), or the member whose
//                    request it passes on under its own code (the one who
//                    accepted an application, changed a group, joined it,
//                    removed members or changed a role): the header cannot
//                    tell it from a client's packet, so the receiver checks
//                    that person's standing
//              kOut  the client sends it to the server
//              kBoth the client sends it, and the server passes it on from
//                    one client to another with the sender's own header
//                    (the server vouches for that sender); where the
//                    server also answers the asker under the same code,
//                    its answer names the asker himself (2397, 2403, 2451)
//              kAsked  the client asks with it, and only the server
//                    answers, under the same code: with its own header (no
//                    sender), or with the asker's own header sent back (the
//                    answer to an offline upload is the request returned);
//                    the server passes no client's packet of it on
//              kAskedNamed  as kAsked, but the server's answer names the
//                    person it tells of as the header's sender (the friend
//                    a deletion removed): the header cannot tell it from a
//                    client's packet
// A server passes on no packet of a kIn, kInNamed, kAsked or kAskedNamed
// code that a client sent (CarriedBetweenClients); the client's main and
// second links act on a received kIn code only when its header names no
// sender, and on a kAsked code only when it names no sender or the user
// himself (HeaderFitsCode). The values are names, not bits: ask the
// functions below.
//
// The generic server notices (4097-4099, 10001-10079) carry their kind in
// the code; they are listed one by one so that a receiver can tell a
// notice from an unknown code. Only the server sends them, as kIn codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace protocol {

enum CommandLink : uint8_t { kMain = 1, kSecond = 2, kReport = 4 };
enum CommandDirection : uint8_t { kIn = 1, kOut = 2, kBoth = 3, kInNamed = 5, kAsked = 6, kAskedNamed = 7 };

#define TARNEX_SERVER_NOTICE_CODES(X)                                                                 \
  X(4097) X(4098) X(4099) X(10001) X(10002) X(10003) X(10004) X(10005) X(10006) X(10007) X(10008)   \
  X(10009) X(10010) X(10011) X(10024) X(10025) X(10026) X(10027) X(10028) X(10029) X(10030)          \
  X(10031) X(10032) X(10033) X(10034) X(10035) X(10036) X(10037) X(10038) X(10039) X(10040)          \
  X(10041) X(10042) X(10043) X(10044) X(10045) X(10046) X(10049) X(10072) X(10079)

// clang-format off
#define TARNEX_COMMAND_CODES(X)                                                       \
  /* ---- sign-in, status and the links ---- */                                       \
  X(MSG_USER_LOGIN,                6,     kMain | kSecond, kAsked)                     \
  X(MSG_USER_SERVERLOOKUP,         2075,  kMain,           kAsked)                     \
  X(MSG_USER_RELOGIN,              2443,  kMain,           kAsked)                     \
  X(MSG_USER_LOGINSTATUS,          2450,  kMain,           kOut)                       \
  X(MSG_USER_MACREPORT,            2492,  kMain,           kOut)                       \
  X(MSG_USER_KICKED,               58,    kMain,           kIn)                        \
  X(MSG_USER_ACCOUNTBLOCKED,       2508,  kMain,           kInNamed)                   \
  X(MSG_USER_AFTERLOGIN,           2517,  kSecond,         kOut)                       \
  X(MSG_USER_CHECKUPDATE,          2424,  kReport,         kAsked)                     \
  X(MSG_USER_UPDATEREPORT,         2486,  kReport,         kAsked)                     \
  /* ---- login-time data sets ---- */                                                \
  X(MSG_USER_FRIENDGROUPLIST,      2091,  kMain,           kIn)                        \
  X(MSG_USER_FRIENDLIST,           2092,  kMain,           kIn)                        \
  X(MSG_USER_COMPANYFRIENDLIST,    2093,  kMain,           kIn)                        \
  X(MSG_USER_COMPANYFRIENDGROUPS,  2094,  kMain,           kIn)                        \
  X(MSG_USER_COMPANYCONTACTLIST,   2095,  kMain,           kIn)                        \
  X(MSG_USER_DEPARTMENTLIST,       2096,  kMain,           kIn)                        \
  X(MSG_USER_MEMBERLIST,           2097,  kMain,           kIn)                        \
  X(MSG_USER_COMPANYLIST,          2163,  kMain,           kIn)                        \
  X(MSG_USER_ALLDEPARTMENTS,       2164,  kMain,           kIn)                        \
  X(MSG_USER_ALLMEMBERS,           2165,  kMain,           kIn)                        \
  X(MSG_USER_BUSINESSLEVEL,        2166,  kMain,           kIn)                        \
  X(MSG_USER_GROUPLIST,            2349,  kMain,           kIn)                        \
  X(MSG_USER_GROUPMEMBERLIST,      2350,  kMain,           kIn)                        \
  X(MSG_USER_MODULEINFO,           2422,  kMain | kSecond, kIn)                        \
  X(MSG_USER_MODULELIST,           2423,  kMain,           kIn)                        \
  X(MSG_USER_RECENTCONTACTLIST,    2432,  kMain,           kIn)                        \
  X(MSG_USER_DEPARTMENTROWS,       2459,  kMain,           kIn)                        \
  X(MSG_USER_COMPANYROWS,          2460,  kMain,           kIn)                        \
  X(MSG_USER_PARAMLIMITS,          2488,  kMain,           kIn)                        \
  X(MSG_USER_PARTNERGROUPLIST,     2520,  kMain,           kIn)                        \
  X(MSG_USER_PARTNERLIST,          2522,  kMain,           kIn)                        \
  X(MSG_USER_PARTNERCONTACTLIST,   2524,  kMain,           kIn)                        \
  /* ---- the second link's data ---- */                                              \
  X(MSG_USER_SEARCH,               48,    kSecond,         kOut)                       \
  X(MSG_USER_SEARCHRESULT,         51,    kSecond,         kIn)                        \
  X(MSG_USER_PERSONIMAGE,          2057,  kSecond,         kBoth)                      \
  X(MSG_USER_SENDTEXT2058,         2058,  kSecond,         kOut)                       \
  X(MSG_USER_IMAGE2060,            2060,  kSecond,         kInNamed)                   \
  X(MSG_USER_GROUPIMAGE,           2061,  kSecond,         kBoth)                      \
  X(MSG_USER_GETCONTACTDATA,       2098,  kSecond,         kOut)                       \
  X(MSG_USER_COMPANYBASEINFO,      2113,  kSecond,         kIn)                        \
  X(MSG_USER_COMPANYLOGO,          2114,  kSecond,         kIn)                        \
  X(MSG_USER_COMPANYDETAIL,        2115,  kSecond,         kIn)                        \
  X(MSG_USER_IGNORED2116,          2116,  kSecond,         kIn)                        \
  X(MSG_USER_USERBASEINFO,         2117,  kSecond,         kIn)                        \
  X(MSG_USER_USERLOGO,             2118,  kSecond,         kIn)                        \
  X(MSG_USER_USERACCOUNTINFO,      2119,  kSecond,         kIn)                        \
  X(MSG_USER_SECQUERY,             2122,  kSecond,         kOut)                       \
  X(MSG_USER_SECQUERYANSWER,       2123,  kSecond,         kIn)                        \
  X(MSG_USER_GETMODULEINFO,        2421,  kSecond,         kOut)                       \
  X(MSG_USER_UPLOADLOGO,           2428,  kSecond,         kOut)                       \
  X(MSG_USER_GETOFFLINEMSGS,       2429,  kSecond,         kOut)                       \
  X(MSG_USER_OFFLINEMSGS,          2430,  kSecond,         kIn)                        \
  X(MSG_USER_OFFLINENOTICES,       2518,  kSecond,         kIn)                        \
  /* ---- chat and presence ---- */                                                   \
  X(MSG_USER_USEROFFLINE,          11,    kMain,           kInNamed)                   \
  X(MSG_USER_CONTACTSTATUS,        13,    kMain,           kInNamed)                   \
  X(MSG_USER_CHATMSG,              14,    kMain,           kBoth)                      \
  X(MSG_USER_STATUS,               16,    kMain,           kBoth)                      \
  X(MSG_USER_CONTACTLOGIN,         17,    kMain,           kInNamed)                   \
  X(MSG_USER_MEMBERSTATUS,         18,    kMain,           kInNamed)                   \
  X(MSG_USER_SYSMSG,               87,    kMain,           kBoth)                      \
  X(MSG_USER_GROUPCHATMSG,         2348,  kMain,           kBoth)                      \
  X(MSG_USER_CONTACTONLINE,        2371,  kMain,           kInNamed)                   \
  X(MSG_USER_CONTACTLOGOUT,        2373,  kMain,           kInNamed)                   \
  X(MSG_USER_MEMBERONLINE,         2374,  kMain,           kInNamed)                   \
  X(MSG_USER_MEMBERLOGOUT,         2376,  kMain,           kInNamed)                   \
  X(MSG_USER_TRADECHATMSG,         2414,  kMain,           kBoth)                      \
  X(MSG_USER_CHATTYPING,           2431,  kMain,           kOut)                       \
  X(MSG_USER_RECENTSYNC,           2437,  kMain,           kOut)                       \
  X(MSG_USER_SIGNATURE,            2438,  kMain,           kOut)                       \
  X(MSG_USER_SEND2439,             2439,  kMain,           kOut)                       \
  X(MSG_USER_IGNORED2440,          2440,  kMain,           kIn)                        \
  X(MSG_USER_CONTACTSTATES,        2444,  kMain,           kIn)                        \
  X(MSG_USER_MEMBERSTATES,         2447,  kMain,           kIn)                        \
  X(MSG_USER_CONTACTSTATESREFRESH, 2448,  kMain,           kIn)                        \
  X(MSG_USER_CHATQUERY2478,        2478,  kMain,           kAsked)                     \
  X(MSG_USER_CHATQUERY2479,        2479,  kMain,           kAsked)                     \
  X(MSG_USER_CHATQUERY2480,        2480,  kMain,           kAsked)                     \
  X(MSG_USER_SEND2487,             2487,  kMain,           kOut)                       \
  /* ---- generic synchronous requests ---- */                                        \
  X(MSG_USER_SYNCREQ15,            15,    kMain,           kAsked)                     \
  X(MSG_USER_SYNCREQ2129,          2129,  kMain,           kAsked)                     \
  X(MSG_USER_SYNCREQ2130,          2130,  kMain,           kAsked)                     \
  X(MSG_USER_SYNCREQ2131,          2131,  kMain,           kAsked)                     \
  X(MSG_USER_SYNCREQ2132,          2132,  kMain,           kAsked)                     \
  X(MSG_USER_SYNCREQ2133,          2133,  kMain,           kAsked)                     \
  X(MSG_USER_SYNCREQ2134,          2134,  kMain,           kAsked)                     \
  X(MSG_USER_SYNCREQ2135,          2135,  kMain,           kAsked)                     \
  X(MSG_USER_SYNCREQ2323,          2323,  kMain,           kAsked)                     \
  X(MSG_USER_SYNCREQ2324,          2324,  kMain,           kAsked)                     \
  X(MSG_USER_SYNCREQ2325,          2325,  kMain,           kAsked)                     \
  /* ---- friends, unit friends and partners ---- */                                  \
  X(MSG_USER_RENAMEFRIENDGROUP,    2378,  kMain,           kAsked)                     \
  X(MSG_USER_MOVEFRIEND,           2379,  kMain,           kAsked)                     \
  X(MSG_USER_FRIENDREMARK,         2380,  kMain,           kAsked)                     \
  X(MSG_USER_DELFRIENDGROUP,       2381,  kMain,           kAsked)                     \
  X(MSG_USER_DELFRIEND,            2382,  kMain,           kAskedNamed)                \
  X(MSG_USER_ADDFRIENDGROUP,       2383,  kMain,           kAsked)                     \
  X(MSG_USER_PARTNERADDGROUP,      2391,  kMain,           kOut)                       \
  X(MSG_USER_PARTNERDELGROUP,      2392,  kMain,           kOut)                       \
  X(MSG_USER_CONTACTANSWER2393,    2393,  kMain,           kIn)                        \
  X(MSG_USER_CONTACTANSWER2394,    2394,  kMain,           kIn)                        \
  X(MSG_USER_PARTNERRENAMEGROUP,   2395,  kMain,           kOut)                       \
  X(MSG_USER_CONTACTANSWER2396,    2396,  kMain,           kIn)                        \
  X(MSG_USER_FRIENDREQUEST,        2397,  kMain,           kBoth)                      \
  X(MSG_USER_FRIENDAGREE,          2398,  kMain,           kBoth)                      \
  X(MSG_USER_FRIENDREQUESTACK,     2399,  kMain,           kIn)                        \
  X(MSG_USER_FRIENDREFUSE,         2400,  kMain,           kBoth)                      \
  X(MSG_USER_CONTACTREQ2401,       2401,  kMain,           kOut)                       \
  X(MSG_USER_CONTACTANSWER2402,    2402,  kMain,           kIn)                        \
  X(MSG_USER_ADDUNITFRIEND,        2403,  kMain,           kBoth)                      \
  X(MSG_USER_UNITFRIENDAGREE,      2404,  kMain,           kBoth)                      \
  X(MSG_USER_UNITFRIENDRESULT,     2406,  kMain,           kIn)                        \
  X(MSG_USER_UNITFRIENDREFUSE,     2407,  kMain,           kBoth)                      \
  X(MSG_USER_CONTACTREQ2408,       2408,  kMain,           kBoth)                      \
  X(MSG_USER_CONTACTANSWER2409,    2409,  kMain,           kIn)                        \
  X(MSG_USER_CONTACTREQ2410,       2410,  kMain,           kOut)                       \
  X(MSG_USER_CONTACTANSWER2411,    2411,  kMain,           kIn)                        \
  X(MSG_USER_DELPARTNER,           2412,  kMain,           kBoth)                      \
  X(MSG_USER_DELPARTNERACK,        2413,  kMain,           kOut)                       \
  X(MSG_USER_MOVEPARTNER,          2415,  kMain,           kOut)                       \
  X(MSG_USER_MOVEPARTNERRESULT,    2416,  kMain,           kIn)                        \
  X(MSG_USER_PRIMARYCONTACT,       2417,  kMain,           kOut)                       \
  X(MSG_USER_PRIMARYCONTACTRESULT, 2418,  kMain,           kIn)                        \
  X(MSG_USER_PARTNERREMARK,        2419,  kMain,           kOut)                       \
  X(MSG_USER_PARTNERREMARKRESULT,  2420,  kMain,           kIn)                        \
  X(MSG_USER_SUPPLIERADDED,        10058, kMain,           kIn)                        \
  X(MSG_USER_SUPPLIERDELETED,      10060, kMain,           kIn)                        \
  X(MSG_USER_CUSTOMERADDED,        10062, kMain,           kIn)                        \
  X(MSG_USER_CUSTOMERDELETED,      10064, kMain,           kIn)                        \
  X(MSG_USER_PARTNERPERSONS0,      10066, kMain,           kIn)                        \
  X(MSG_USER_PARTNERPERSONS1,      10068, kMain,           kIn)                        \
  /* ---- groups and topics ---- */                                                   \
  X(MSG_USER_JOINACCEPTED,         2331,  kMain,           kInNamed)                   \
  X(MSG_USER_GROUPDATA,            2332,  kMain,           kInNamed)                   \
  X(MSG_USER_INVITEAGREE,          2333,  kMain,           kBoth)                      \
  X(MSG_USER_INVITEREFUSE,         2334,  kMain,           kBoth)                      \
  X(MSG_USER_JOINAPPLY,            2335,  kMain,           kAsked)                     \
  X(MSG_USER_JOINREQUEST,          2336,  kMain,           kInNamed)                   \
  X(MSG_USER_JOINREQUESTAGREE,     2337,  kMain,           kOut)                       \
  X(MSG_USER_JOINREQUESTREFUSE,    2338,  kMain,           kBoth)                      \
  X(MSG_USER_GROUPOP2339,          2339,  kMain,           kAsked)                     \
  X(MSG_USER_CREATEGROUP,          2340,  kMain,           kAsked)                     \
  X(MSG_USER_GROUPINVITE,          2341,  kMain,           kBoth)                      \
  X(MSG_USER_GROUPREMOVEMEMBER,    2342,  kMain,           kBoth)                      \
  X(MSG_USER_DISMISSGROUP,         2343,  kMain,           kBoth)                      \
  X(MSG_USER_QUITGROUP,            2345,  kMain,           kBoth)                      \
  X(MSG_USER_GROUPEDIT,            2347,  kMain,           kAsked)                     \
  X(MSG_USER_GROUPJOINED4,         2351,  kMain,           kInNamed)                   \
  X(MSG_USER_GROUPINFOCHANGED,     2352,  kMain,           kInNamed)                   \
  X(MSG_USER_GROUPJOINED2,         2353,  kMain,           kInNamed)                   \
  X(MSG_USER_GROUPMEMBERREMOVED,   2354,  kMain,           kInNamed)                   \
  X(MSG_USER_GROUPROLECHANGED,     2355,  kMain,           kInNamed)                   \
  X(MSG_USER_TOPICSTART,           2451,  kMain,           kBoth)                      \
  X(MSG_USER_TOPICEND,             2453,  kMain,           kBoth)                      \
  X(MSG_USER_CREATEDEPTGROUP,      2500,  kMain,           kAsked)                     \
  X(MSG_USER_DEPTGROUPCREATED,     2502,  kMain,           kIn)                        \
  /* ---- organisation and rights ---- */                                             \
  X(MSG_USER_ORGEMPLOYEEADDED,     2136,  kMain,           kIn)                        \
  X(MSG_USER_ORGEMPLOYEECHANGED,   2137,  kMain,           kIn)                        \
  X(MSG_USER_ORGEMPLOYEEDELETED,   2138,  kMain,           kIn)                        \
  X(MSG_USER_ORGDEPARTMENTADDED,   2139,  kMain,           kIn)                        \
  X(MSG_USER_ORGDEPARTMENTCHANGED, 2140,  kMain,           kIn)                        \
  X(MSG_USER_ORGDEPARTMENTDELETED, 2141,  kMain,           kIn)                        \
  X(MSG_USER_ORGEMPLOYEEMOVED,     2142,  kMain,           kIn)                        \
  X(MSG_USER_GETORGMANAGEDATA,     2167,  kMain,           kOut)                       \
  X(MSG_USER_ORGDEPARTMENTS,       2168,  kMain,           kIn)                        \
  X(MSG_USER_ORGMEMBERS,           2169,  kMain,           kIn)                        \
  X(MSG_USER_ORGPURVIEWS,          2170,  kMain,           kIn)                        \
  X(MSG_USER_ORGMEMBERSTATES,      2434,  kMain,           kIn)                        \
  X(MSG_USER_SETUSERLIMIT,         2495,  kMain,           kAsked)                     \
  X(MSG_USER_RIGHTSLIST,           2497,  kMain,           kIn)                        \
  X(MSG_USER_GETUSERLIMIT,         2498,  kMain,           kAsked)                     \
  X(MSG_USER_SETACCOUNTSTATE,      2506,  kMain,           kAsked)                     \
  /* ---- voice, video, meetings and files ---- */                                    \
  X(MSG_USER_MEDIAINVITE,          2304,  kMain,           kBoth)                      \
  X(MSG_USER_MEDIAAGREE,           2305,  kMain,           kBoth)                      \
  X(MSG_USER_MEDIAREFUSE,          2306,  kMain,           kBoth)                      \
  X(MSG_USER_MEDIAFREEROOM,        2307,  kMain,           kAsked)                     \
  X(MSG_USER_MEETINGSTATUS,        2308,  kMain,           kOut)                       \
  X(MSG_USER_MEETINGINVITE,        2310,  kMain,           kBoth)                      \
  X(MSG_USER_MEETINGREADY,         2312,  kMain,           kBoth)                      \
  X(MSG_USER_MEETINGCANCELMEMBER,  2313,  kMain,           kBoth)                      \
  X(MSG_USER_MEETINGREJECT,        2314,  kMain,           kBoth)                      \
  X(MSG_USER_MEETINGCLOSE,         2315,  kMain,           kBoth)                      \
  X(MSG_USER_MEETINGCHAT,          2318,  kMain,           kBoth)                      \
  X(MSG_USER_OFFLINEFILESEND,      2319,  kMain,           kAsked)                     \
  X(MSG_USER_OFFLINEFILERECV,      2320,  kMain,           kInNamed)                   \
  X(MSG_USER_OFFLINEFILE,          2436,  kMain,           kBoth)                      \
  X(MSG_USER_LIVETRANSFILES,       2481,  kMain,           kBoth)                      \
  X(MSG_USER_MEDIAUSERIDS,         2509,  kMain,           kAsked)                     \
  X(MSG_USER_MEETINGSAYCTRL0,      2511,  kMain,           kBoth)                      \
  X(MSG_USER_MEETINGSAYCTRL1,      2512,  kMain,           kBoth)                      \
  X(MSG_USER_MEETINGSAYMODE0,      2513,  kMain,           kBoth)                      \
  X(MSG_USER_MEETINGSAYMODE1,      2514,  kMain,           kBoth)                      \
  X(MSG_USER_MEETINGSOUND2,        2515,  kMain,           kBoth)                      \
  X(MSG_USER_MEETINGSOUND1,        2516,  kMain,           kBoth)                      \
  /* ---- address book, deal window ---- */                                           \
  X(MSG_USER_GETDEALINFO,          2475,  kMain,           kOut)                       \
  X(MSG_USER_DEALINFO,             2476,  kMain,           kIn)                        \
  X(MSG_USER_GETADDRESSBOOK,       2503,  kMain,           kOut)                       \
  X(MSG_USER_ADDRESSBOOK,          2504,  kMain,           kIn)                        \
  X(MSG_USER_ADDRESSBOOKCHOICE,    2505,  kMain,           kOut)                       \
  /* ---- the loss of a link (never on the wire) ---- */                              \
  X(MSG_USER_LINKLOST,             18841, kMain | kSecond | kReport, kIn)
// clang-format on

// Every code of the list by its name.
enum CommandCode : uint16_t {
#define TARNEX_COMMAND_ENUM(name, code, links, direction) name = code,
  TARNEX_COMMAND_CODES(TARNEX_COMMAND_ENUM)
#undef TARNEX_COMMAND_ENUM
};

// The largest code a packet may carry.
constexpr uint16_t kMaxCommandCode = 18840;

struct CommandInfo {
  uint16_t code;
  std::string_view name;
  uint8_t links;      // CommandLink bits
  uint8_t direction;  // CommandDirection
};

// The entry of a code, or null when the list has none (server notices
// included: see IsServerNotice).
const CommandInfo* FindCommand(uint16_t code);
// The code's name; "MSG_USER_SERVERNOTICE" for a server notice, "" for a
// code the list does not have.
std::string_view CommandName(uint16_t code);
// A generic server notice whose kind is its code.
bool IsServerNotice(uint16_t code);
// Whether a server may pass a client's packet of the code on to another
// client: a kOut or kBoth code. A code only the server sends or answers
// (kIn, kInNamed, kAsked, kAskedNamed, the server notices), and one the list
// does not have, goes from no client to another.
bool CarriedBetweenClients(uint16_t code);
// A sender as a header names it: the account (up to its first zero byte)
// and the id's header field.
struct HeaderSender {
  std::string_view account;
  long id;
};
// Whether a received packet of the code may be acted on with the sender its
// header names (from), the user being own: a packet of a kIn code or a
// server notice is the server's own and names no sender; an answer of a
// kAsked code names no sender or the user himself (his request sent
// back); the other codes may name anyone (the server vouches for the
// sender of what it passes on, and a kInNamed or kAskedNamed header names
// the person the packet tells of or the member who acted). An own account
// that is empty matches no sender.
bool HeaderFitsCode(uint16_t code, HeaderSender from, HeaderSender own);
// A dropped packet for a log line (without its end): its code, the code's
// name and the sender the header names, each byte of the account below
// 0x20 or 0x7F written as \xNN, so that no account ends the line or
// forges another.
std::string DroppedPacketText(uint16_t code, std::string_view fromAccount, long fromUserId);
// The whole list, in its order.
const CommandInfo* CommandsBegin();
const CommandInfo* CommandsEnd();

}  // namespace protocol
