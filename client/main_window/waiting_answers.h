// WaitingAnswers: the answers the main window's requests wait for, one
// PendingAnswer slot per kind of request (one request of each kind at a
// time), and how each kind of answer fills the waiting request's result.
// The table of requests and the codes that answer them is in requests.cpp.
//
// Threads: the user-interface thread opens, waits on and closes a slot;
// the receive threads answer. Each slot guards its own result.
#pragma once

#include <vector>

#include "client/main_window/pending_answer.h"
#include "protocol/reply_table.h"
#include "outside/Lumbeth/show_media_ui.h"
#include "platform/afx.h"

// The pending results of the waiting requests: a list of texts (the generic
// and contact-operation requests) and a list of rows (the second link's
// query 2122).
using ResultTexts = std::vector<CString>;
using ResultRows = std::vector<ReplyRow>;

// The meeting-members request (2509): who asked and, for type 2, the
// member id list its answer fills before the request wakes.
struct MediaUserIdsWait {
  int type = 0;
  HWND requester = nullptr;
  MediaTexts* memberIds = nullptr;
};

// The four texts of the last free-room answer, as the free-room wait fills
// them (room number, address, two ports).
using FreeRoomTexts = std::vector<CString>;

struct WaitingAnswers {
  // Each fills the open wait of its slot when the wait accepts the code;
  // false, with nothing done, otherwise.
  // The row's fields appended to the generic result list.
  bool AnswerGeneric(WORD code, const ReplyRow& row) {
    return generic.Answer(code, [&row](ResultTexts* result) {
      if (result != nullptr) result->insert(result->end(), row.begin(), row.end());
    });
  }
  // The generic result list becomes the single text "1".
  bool AcknowledgeFriendRequest(WORD code) {
    return generic.Answer(code, [](ResultTexts* result) {
      if (result == nullptr) return;
      result->clear();
      result->push_back("1");
    });
  }
  // A given field appended to the contact-operation result list.
  bool AnswerContactOp(WORD code, const CString* field) {
    return contactOp.Answer(code, [field](ResultTexts* result) {
      if (result != nullptr && field != nullptr) result->push_back(*field);
    });
  }
  // The row's fields appended to the topic result list, which is then
  // forgotten.
  bool AnswerTopic(WORD code, const ReplyRow& row) {
    return topic.Answer(
        code,
        [&row](ResultTexts* result) {
          if (result != nullptr) result->insert(result->end(), row.begin(), row.end());
        },
        /*forgetResult=*/true);
  }
  // The search answer (51), to whichever search waits: the person search
  // and the group search both send 48 and the answer does not tell which
  // asked. Each row, its fields each followed by the field separator, is
  // appended to the search's result list.
  bool AnswerSearch(WORD code, const std::vector<ReplyRow>& rows) {
    return groupSearch.Answer(code, [&rows](ResultTexts* result) {
      if (result == nullptr) return;
      for (const ReplyRow& row : rows) {
        CString text;
        for (const CString& field : row) text += field + kFieldSeparator;
        result->push_back(text);
      }
    });
  }
  // Each row appended to the query's row list.
  bool AnswerSecondaryQuery(WORD code, const ReplyTable& table) {
    return secondaryQuery.Answer(code, [&table](ResultRows* rows) {
      if (rows == nullptr) return;
      for (int i = 0; i < table.GetSize(); ++i) rows->push_back(table.GetRow(i));
    });
  }

  PendingAnswer<ResultTexts> generic;
  PendingAnswer<ResultTexts> contactOp;
  PendingAnswer<ResultTexts> groupSearch;  // both searches (48)
  PendingAnswer<ResultRows> secondaryQuery;
  PendingAnswer<ResultTexts> topic;
  PendingAnswer<NoResult> addressBook;
  PendingAnswer<MediaUserIdsWait> mediaUserIds;
  PendingAnswer<NoResult> deal;
  PendingAnswer<NoResult> permission;
  PendingAnswer<NoResult> groupOp;
  PendingAnswer<NoResult> accountState;
  // The free-room callback's request (2307).
  PendingAnswer<FreeRoomTexts> freeRoom;
};
