// MemberPicker: the list in which a group window offers the people the user
// may invite, each ticked or not. They are his friends from his store, then
// his colleagues (the active persons of his own company, the company of his
// own person row), each person once, less the user himself and the people
// left out (a group's members). The window draws a head band over the list
// with the count chosen (DrawHead); the list scrolls as the platform's lists
// do (the wheel, the keys, the skinned scroll bar beside it). A click on a
// row, or Space on the chosen row, ticks or unticks it. The ticked people
// are the invitee list of a members request (account "?" id pairs joined by
// "?", the account the enterprise number his packets carry). The creation
// window and the invitation window of 成员管理 pick with it.
#pragma once

#include <set>
#include <vector>

#include "platform/afx.h"
#include "platform/ui/afxcmn.h"

class Dorvane;
class ZqBaseDlg;

class MemberPicker : public CListBox {
 public:
  static constexpr int kRowHeight = 24;
  // The head band's height above the list, the gap under it included.
  static constexpr int kHeadHeight = 36;

  struct Candidate {
    CString id;
    CString name;
    CString account;  // the enterprise number his packets carry
    CString where;    // a colleague's department, a friend's company
    bool chosen = false;
  };

  MemberPicker() = default;

  // The list over `place` (the dialog's client coordinates) with the
  // dialog's scroll bar skin and font.
  BOOL Create(ZqBaseDlg* dialog, const CRect& place, UINT id);
  // Reads the people offered. db null: nobody. ownId: the user's person id
  // (no colleagues without it); leaveOut: person ids not offered.
  void Load(Dorvane* db, const CString& ownId, const std::set<CString>& leaveOut = {});

  void Toggle(int row);
  // The row's rectangle in the dialog's client coordinates, where it is
  // now (outside the list while scrolled out of sight).
  CRect RowRect(int row) const;
  // The list's rectangle in the dialog's client coordinates.
  CRect Place() const { return m_Place; }
  void DrawHead(CDC& dc, const CRect& client) const;

  int ChosenCount() const;
  CString Invitees() const;
  const std::vector<Candidate>& GetCandidates() const { return m_Candidates; }

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnPaint() override;

 private:
  void Fill();
  // The head band repainted with the new count.
  void ShowCount();

  std::vector<Candidate> m_Candidates;
  CRect m_Place;
  CFont* m_pFont = nullptr;  // the dialog's
};
