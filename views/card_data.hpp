// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cards of the list pages and the search, as typed values. Each field is
// a property of the gadget, and a CardListModel of them offers every property
// as a role of the same name: a card component declares the roles it draws as
// `required property`, so that a misspelt name is an error when the card is
// made, not an empty spot on the screen.
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tessaly {

// A friend's card (UserCard.qml).
struct UserCardData {
  Q_GADGET
  Q_PROPERTY(QString username MEMBER username)
  Q_PROPERTY(QString uin MEMBER uin)
  Q_PROPERTY(QString avatar_url MEMBER avatar_url)
  Q_PROPERTY(QString link MEMBER link)

 public:
  QString username;
  QString uin;
  QString avatar_url;  // the saved avatar's file: URL when there is one
  QString link;
};

// A message's card (MessageCard.qml), of a list or a search hit.
struct MessageCardData {
  Q_GADGET
  // The position in the list or among all hits ("index" is the delegate's own).
  Q_PROPERTY(int position MEMBER position)
  Q_PROPERTY(qlonglong item_id MEMBER item_id)
  Q_PROPERTY(QString username MEMBER username)
  Q_PROPERTY(QString avatar_url MEMBER avatar_url)
  Q_PROPERTY(QString time MEMBER time)
  Q_PROPERTY(QString content MEMBER content)
  Q_PROPERTY(bool has_image MEMBER has_image)
  Q_PROPERTY(QString image MEMBER image)
  Q_PROPERTY(QString image_source MEMBER image_source)
  Q_PROPERTY(bool gone MEMBER gone)
  Q_PROPERTY(bool has_comment MEMBER has_comment)
  Q_PROPERTY(QString comment MEMBER comment)
  Q_PROPERTY(int same_content MEMBER same_content)
  Q_PROPERTY(QString same_text MEMBER same_text)
  // A search hit: the *_html fields are the texts with the matches marked,
  // drawn as rich text instead of the plain ones.
  Q_PROPERTY(bool marked MEMBER marked)
  Q_PROPERTY(QString username_html MEMBER username_html)
  Q_PROPERTY(QString content_html MEMBER content_html)
  Q_PROPERTY(QString comment_html MEMBER comment_html)
  Q_PROPERTY(QString kind_title MEMBER kind_title)
  Q_PROPERTY(QString source MEMBER source)
  Q_PROPERTY(QString source_title MEMBER source_title)

 public:
  int position = 0;
  qlonglong item_id = 0;  // a search hit's archived item; 0 on the lists
  QString username;       // empty without an author
  QString avatar_url;     // the placeholder's without an author
  QString time;
  QString content;
  bool has_image = false;
  QString image;         // the picture's address
  QString image_source;  // what to draw: the saved copy when there is one
  bool gone = false;     // kept after the space lost it
  bool has_comment = false;
  QString comment;
  int same_content = 0;  // other archived items of the same text
  QString same_text;
  bool marked = false;
  QString username_html;
  QString content_html;
  QString comment_html;
  QString kind_title;    // 说说, 留言, ...
  QString source;        // a hit beyond the feed's items: "posts", "board", "blogs", "albums"
  QString source_title;  // and its label: 说说全文, 留言板, 日志, 相册
};

// An item of 全部动态 (AllItemsView.qml): the archive's item unmerged, with
// its exact time and every picture.
struct ItemCardData {
  Q_GADGET
  Q_PROPERTY(int position MEMBER position)
  Q_PROPERTY(qlonglong item_id MEMBER item_id)
  Q_PROPERTY(QString username MEMBER username)
  Q_PROPERTY(QString avatar_url MEMBER avatar_url)
  Q_PROPERTY(QString exact_time MEMBER exact_time)
  Q_PROPERTY(QString kind_title MEMBER kind_title)
  Q_PROPERTY(QString source_title MEMBER source_title)
  Q_PROPERTY(bool gone MEMBER gone)
  Q_PROPERTY(QString content MEMBER content)
  Q_PROPERTY(QStringList picture_sources MEMBER picture_sources)
  Q_PROPERTY(QStringList picture_addresses MEMBER picture_addresses)
  Q_PROPERTY(bool has_comment MEMBER has_comment)
  Q_PROPERTY(QString comment MEMBER comment)

 public:
  int position = 0;
  qlonglong item_id = 0;
  QString username;  // empty without an author
  QString avatar_url;
  QString exact_time;    // to the second
  QString kind_title;    // 说说, 留言, ...
  QString source_title;  // beyond the feed's items: 说说全文, 留言板, ...
  bool gone = false;
  QString content;
  QStringList picture_sources;    // one per picture: its saved file's URL, or empty
  QStringList picture_addresses;  // the same pictures' addresses
  bool has_comment = false;
  QString comment;
};

}  // namespace tessaly
