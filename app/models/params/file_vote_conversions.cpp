/*
 * Carries file-list entries and polls field by field between the core's records and the
 * interface's objects. The poll conversions are nested: a poll converts its items, an item its
 * options, each into a fresh local that is then moved to the end of the target's list. Numbers
 * headed for a record pass through low32 or signed32 where the object's member is wider than the
 * field. The poll conversions fail only on a null pointer, while the file conversions can also
 * fail on the data itself.
 */
#include "app/models/params/file_vote_conversions.h"

#include <string>

#include "app/models/guid_text.h"
#include "app/models/models_log.h"
#include "app/models/params/record_width.h"
#include "app/models/text_conversions.h"

namespace zvmodels {

namespace {

// The common exit for a null argument, used by the file conversions too. It returns false so that
// a caller can log and leave in one statement.
bool voteRefused(const char* operation) {
  ModelsLog("%s: no record or no object; nothing converted", operation);
  return false;
}

// N is deduced from the array, so the logged limit follows the record's declaration: a field of 64
// wide characters reports 63, the last being kept for the terminator.
template <size_t N>
void nameIn(const std::string& text, wchar_t (&field)[N], const char* name) {
  switch (stringToFixedWide(&text, field)) {
    case FixedCopy::kCopied:
      return;
    case FixedCopy::kTruncated:
      ModelsLog("fileListItemFromObj: %s of %zu bytes cut to fit %zu characters", name, text.size(), N - 1);
      return;
    case FixedCopy::kRefused:
      ModelsLog("fileListItemFromObj: %s is not UTF-8; left empty", name);
      // Ends the text at its first character, so the field reads as empty whatever the record held
      // before.
      field[0] = L'\0';
      return;
  }
}

// Looks for the zero within the N elements only and so never reads past the array. Four chars
// holding "abcd" give false, "abc" with its zero gives true.
template <typename Char, size_t N>
bool terminated(const Char (&field)[N]) {
  return std::char_traits<Char>::find(field, N, Char{}) != nullptr;
}

}  // namespace

bool fileListItemToObj(const WFILELISTITEM* record, FileListItemObj* obj) {
  if (record == nullptr || obj == nullptr) return voteRefused("fileListItemToObj");
  obj->dwFileSize = record->dwFileSize;
  obj->dwCheckCode = record->dwCheckCode;
  obj->dwCreatorID = record->dwCreatorID;
  obj->wFileType = record->wFileType;
  obj->wFileWidth = record->wFileWidth;
  obj->wFileHeight = record->wFileHeight;
  obj->wSubFileCount = record->wSubFileCount;
  obj->wFileServerAppID = record->wServerAppID;
  // Replaced, not appended to: a GUID text after another is no GUID text.
  obj->guidFile = guidString(record->guidItem);
  obj->guidParent = guidString(record->guidParent);
  // The readers refuse (and log) an array without its terminator; an empty
  // one leaves the object's text alone.
  fixedWideToMutableString(record->szDisplayName, &obj->strFileDisplayName);
  fixedWideToMutableString(record->szFileName, &obj->strFileName);
  fixedWideToMutableString(record->szFileExName, &obj->strFileExName);
  fixedWideToMutableString(record->szFileUrl, &obj->strFileUrl);
  fixedUtf8ToMutableString(record->szServerAddrLink, &obj->strFileServerAddrLink);
  // The result comes from a second look at the five arrays, since what the readers return is not
  // used. An empty array counts as whole, so true does not mean that every text of the object was
  // replaced.
  const bool whole = terminated(record->szDisplayName) && terminated(record->szFileName) &&
                     terminated(record->szFileExName) && terminated(record->szFileUrl) &&
                     terminated(record->szServerAddrLink);
  return whole;
}

bool fileListItemFromObj(const FileListItemObj* obj, WFILELISTITEM* record) {
  if (obj == nullptr || record == nullptr) return voteRefused("fileListItemFromObj");
  // Both GUIDs are parsed into locals before the first write, so a bad parent cannot leave the
  // record with a new guidItem and otherwise old content.
  _GUID file{};
  _GUID parent{};
  if (!guidFromString(obj->guidFile, &file) || !guidFromString(obj->guidParent, &parent)) {
    // The precision limits each logged text to 64 bytes, however long the refused one is.
    ModelsLog("fileListItemFromObj: GUID text \"%.64s\" or \"%.64s\" is not eleven hexadecimal fields; entry refused",
              obj->guidFile.c_str(), obj->guidParent.c_str());
    return false;
  }
  record->guidItem = file;
  record->guidParent = parent;
  // A size of 5368709120 (5 GiB) is logged and stored as 1073741824, its low 32 bits.
  record->dwFileSize = low32(obj->dwFileSize, "WFILELISTITEM.dwFileSize");
  record->dwCheckCode = low32(obj->dwCheckCode, "WFILELISTITEM.dwCheckCode");
  record->dwCreatorID = low32(obj->dwCreatorID, "WFILELISTITEM.dwCreatorID");
  record->wFileType = obj->wFileType;
  record->wFileWidth = obj->wFileWidth;
  record->wFileHeight = obj->wFileHeight;
  record->wSubFileCount = obj->wSubFileCount;
  record->wServerAppID = obj->wFileServerAppID;
  nameIn(obj->strFileDisplayName, record->szDisplayName, "display name");
  nameIn(obj->strFileName, record->szFileName, "file name");
  nameIn(obj->strFileExName, record->szFileExName, "extension");
  nameIn(obj->strFileUrl, record->szFileUrl, "download address");
  // The same three outcomes as in nameIn, which takes only wide arrays. This field holds bytes, so
  // sizeof gives its capacity directly.
  switch (stringToFixedUtf8(&obj->strFileServerAddrLink, record->szServerAddrLink)) {
    case FixedCopy::kCopied:
      break;
    case FixedCopy::kTruncated:
      ModelsLog("fileListItemFromObj: server address list of %zu bytes cut to fit %zu bytes",
                obj->strFileServerAddrLink.size(), sizeof record->szServerAddrLink - 1);
      break;
    case FixedCopy::kRefused:
      ModelsLog("fileListItemFromObj: server address list is not UTF-8; left empty");
      record->szServerAddrLink[0] = '\0';
      break;
  }
  return true;
}

// Leaves percentage and isSelected as they are.
bool voteOptionToObj(const CVoteInfo::Option* record, VoteOptionObj* obj) {
  if (record == nullptr || obj == nullptr) return voteRefused("voteOptionToObj");
  utf8ToMutableString(record->strText, &obj->text);
  obj->selectUserCount = record->dwSelectUserCount;
  return true;
}

bool voteOptionFromObj(const VoteOptionObj* obj, CVoteInfo::Option* record) {
  if (obj == nullptr || record == nullptr) return voteRefused("voteOptionFromObj");
  stringToUtf8(&obj->text, &record->strText);
  // The count is signed in the object, so a negative one turns into a huge unsigned value that
  // low32 reports: -1 is logged and stored as 4294967295.
  record->dwSelectUserCount = low32(static_cast<uint64_t>(obj->selectUserCount), "vote option count");
  return true;
}

bool voteItemToObj(const CVoteInfo::Item* record, VoteItemObj* obj) {
  if (record == nullptr || obj == nullptr) return voteRefused("voteItemToObj");
  obj->type = record->nType;
  utf8ToMutableString(record->strContent, &obj->content);
  for (const CVoteInfo::Option& option : record->lsOption) {
    VoteOptionObj added;
    // The result can be ignored: both arguments are addresses of existing objects, so the null
    // refusal cannot occur. The same holds for the other nested calls below.
    voteOptionToObj(&option, &added);
    obj->optionList.push_back(std::move(added));
  }
  return true;
}

bool voteItemFromObj(const VoteItemObj* obj, CVoteInfo::Item* record) {
  if (obj == nullptr || record == nullptr) return voteRefused("voteItemFromObj");
  record->nType = obj->type;
  stringToUtf8(&obj->content, &record->strContent);
  // Keeps the order of the options, because answers name the chosen ones by index.
  for (const VoteOptionObj& option : obj->optionList) {
    CVoteInfo::Option added;
    voteOptionFromObj(&option, &added);
    record->lsOption.push_back(std::move(added));
  }
  return true;
}

// Does not touch votedUserCount and giveUpUserCount; a reused object keeps its old ones.
bool voteInfoToObj(const CVoteInfo* record, VoteInfoObj* obj) {
  if (record == nullptr || obj == nullptr) return voteRefused("voteInfoToObj");
  obj->voteID = record->m_dwVoteID;
  obj->creatorID = record->m_dwCreatorID;
  obj->allUserCount = record->m_dwAllUserCount;
  obj->dura = record->m_nDura;
  obj->isRememberNameVote = record->m_bRemember;
  utf8ToMutableString(record->m_strName, &obj->name);
  utf8ToMutableString(record->m_strDesc, &obj->desc);
  for (const CVoteInfo::Item& item : record->m_lsItem) {
    VoteItemObj added;
    voteItemToObj(&item, &added);
    obj->itemList.push_back(std::move(added));
  }
  return true;
}

bool voteInfoFromObj(const VoteInfoObj* obj, CVoteInfo* record) {
  if (obj == nullptr || record == nullptr) return voteRefused("voteInfoFromObj");
  record->m_dwCreatorID = low32(obj->creatorID, "CVoteInfo.creatorID");
  record->m_dwVoteID = low32(obj->voteID, "CVoteInfo.voteID");
  // The duration is signed, so it goes through signed32: 15 passes unchanged, while 2147483648 is
  // logged and becomes -2147483648.
  record->m_nDura = signed32(obj->dura, "CVoteInfo.dura");
  record->m_bRemember = obj->isRememberNameVote;
  stringToUtf8(&obj->name, &record->m_strName);
  stringToUtf8(&obj->desc, &record->m_strDesc);
  for (const VoteItemObj& item : obj->itemList) {
    CVoteInfo::Item added;
    voteItemFromObj(&item, &added);
    record->m_lsItem.push_back(std::move(added));
  }
  return true;
}

bool voteResultItemToObj(const VoteItemResult* record, VoteResultItemObj* obj) {
  if (record == nullptr || obj == nullptr) return voteRefused("voteResultItemToObj");
  obj->itemIndex = record->nItem;
  // The index above is replaced but the selections are appended. An object holding index 0 with
  // {1} that receives item 2 with {0, 3} ends as index 2 with {1, 0, 3}, so each answer needs a
  // fresh object.
  obj->itemSelectList.insert(obj->itemSelectList.end(), record->lsSel.begin(), record->lsSel.end());
  return true;
}

bool voteResultItemFromObj(const VoteResultItemObj* obj, VoteItemResult* record) {
  if (obj == nullptr || record == nullptr) return voteRefused("voteResultItemFromObj");
  // An index of -1, the object's initial value, fits and reaches the record unchanged and
  // unlogged.
  record->nItem = signed32(obj->itemIndex, "VoteItemResult.itemIndex");
  record->lsSel.insert(record->lsSel.end(), obj->itemSelectList.begin(), obj->itemSelectList.end());
  return true;
}

bool voteResultListToArray(const std::list<VoteItemResult>* list, std::vector<VoteResultItemObj>* array) {
  if (list == nullptr || array == nullptr) return voteRefused("voteResultListToArray");
  // Each answer becomes its own element in list order; two with the same item index are not
  // merged. An empty list adds nothing and still gives true.
  for (const VoteItemResult& result : *list) {
    VoteResultItemObj added;
    voteResultItemToObj(&result, &added);
    array->push_back(std::move(added));
  }
  return true;
}

bool voteResultArrayToList(const std::vector<VoteResultItemObj>* array, std::list<VoteItemResult>* list) {
  if (array == nullptr || list == nullptr) return voteRefused("voteResultArrayToList");
  for (const VoteResultItemObj& item : *array) {
    // Declared inside the loop because voteResultItemFromObj appends: a shared record would carry
    // one answer's selections into the next.
    VoteItemResult added;
    voteResultItemFromObj(&item, &added);
    list->push_back(std::move(added));
  }
  return true;
}

}  // namespace zvmodels
