// MemberPicker: the people a group window offers to invite, each ticked or
// not. They are the user's friends from his store, less the people left
// out (a group's members). It draws a head band with the count chosen and
// one row per person from a top line down, and gives the ticked people as
// the invitee list of a members request (account "?" id pairs joined by
// "?"). The creation window and the invitation window of 成员管理 pick
// with it.
#pragma once

#include <set>
#include <vector>

#include "platform/afx.h"

class Dorvane;

class MemberPicker {
 public:
  static constexpr int kRowHeight = 24;

  struct Candidate {
    CString id;
    CString name;
    CString account;  // the enterprise number his packets carry
    bool chosen = false;
  };

  // top: the first row's top line; width, bottom: the window's client
  // width and the line the rows stay above.
  MemberPicker(int top, int width, int bottom) : m_nTop(top), m_nWidth(width), m_nBottom(bottom) {}

  // db null: nobody to offer. leaveOut: person ids not offered.
  void Load(Dorvane* db, const std::set<CString>& leaveOut = {});

  void Toggle(int row);
  // The row under point, -1 for none.
  int RowAt(CPoint point) const;
  CRect RowRect(int row) const;
  void Draw(CDC& dc, const CRect& client) const;

  int ChosenCount() const;
  CString Invitees() const;
  const std::vector<Candidate>& GetCandidates() const { return m_Candidates; }

 private:
  int ShownRows() const;

  int m_nTop, m_nWidth, m_nBottom;
  std::vector<Candidate> m_Candidates;
};
