// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zone_sim/feed_generator.hpp"

#include <chrono>
#include <cstdio>

#include "tools/zone_sim/random.hpp"

namespace tessaly::sim {

namespace {

using namespace std::chrono;

// Generates a repeatable feed of invented posts, each with the values a reader is expected to
// extract from it, and renders the posts as JSONP pages. generate_feed fills an item's fields step
// by step from three seeded random streams and calls build_html last, when nothing in the item
// will change any more. For output the HTML is escaped into a JavaScript string and placed between
// a fixed head and tail. Markup and expected values come from the same fields, so a change to one
// side usually needs the matching change on the other.
const std::string nbsp = "\u00a0";

// ---- texts ---------------------------------------------------------------

const std::vector<std::string>& demo_posts() {
  // Entries are drawn with the seeded stream, so adding, removing or moving one can change what an
  // existing seed produces. The same goes for the other lists below.
  static const std::vector<std::string> v = {
      "今天的晚霞是粉色的，像打翻了一整瓶草莓牛奶",
      "终于把阳台上的茉莉养开花了，满屋子都是香味",
      "周末去爬山，山顶的风很大，心里却很安静",
      "新学会了做番茄牛腩，第一次就成功了，给自己点个赞",
      "下雨天最适合窝在窗边看书，配一杯热可可",
      "地铁上看到一个小朋友把座位让给了老奶奶，心里暖暖的",
      "今年的第一场雪来得好突然，楼下已经有人堆起了雪人",
      "和老同学约了火锅，聊到深夜还意犹未尽",
      "早起跑了五公里，路边的桂花开了，整条街都是甜的",
      "把旧照片翻出来整理了一遍，原来那时候的我们笑得那么开心",
      "在海边坐了一下午，听浪一遍一遍地来",
      "今天的咖啡拉花终于像一颗心了",
      "给家里的猫买了新窝，它还是更喜欢纸箱子",
      "图书馆的银杏叶黄了，随手一拍就是壁纸",
      "加班到很晚，抬头看见月亮又大又圆，好像也没那么累了",
      "第一次自己拼好了一千片的拼图，成就感满满",
      "春天到了，小区里的樱花开成了一片粉色的云",
      "去看了一场很久没看的露天电影，星星特别亮",
      "外婆做的粽子还是小时候的味道",
      "骑车穿过田野，稻子熟了，风里都是阳光的味道",
      "写完了这学期最后一篇论文，假期我来啦",
      "傍晚的江边有人在放风筝，飞得好高好高",
      "今天学会了一首新曲子，弹给自己听",
      "路过花店买了一束向日葵，心情也跟着亮起来",
      "在古镇的小巷里迷了路，却遇到了一家很好吃的面馆",
      "一个人去看了画展，站在一幅蓝色的海面前看了很久",
      "冬天的第一杯奶茶，果然要和喜欢的人一起喝",
      "整理书架的时候发现了十年前写给自己的信",
      "山里的清晨，雾像牛奶一样漫过树梢",
      "种的小番茄红了三颗，舍不得吃",
      "晚上散步听见有人在弹吉他，唱的是我们那时候的歌",
      "今天是晴天，适合晒被子，也适合想念",
      "第一次看到萤火虫，像把星星装进了草丛里",
      "周末在家烤了饼干，形状有点歪，味道刚刚好",
      "站在桥上看了一场日落，城市的灯一盏一盏亮起来",
      "把房间重新布置了一下，感觉生活也焕然一新",
      "今天收到了远方朋友寄来的明信片，上面写着：要好好生活",
      "坐了一夜的火车，醒来的时候窗外是一望无际的草原",
      "雨后的空气里有泥土和青草的味道",
      "终于鼓起勇气报名了游泳课，希望夏天能学会",
  };
  return v;
}

// Each entry contains 留言, and each one in demo_forwards contains 转发; the varied flavour gets the
// same words from a prefix in generate_feed.
const std::vector<std::string>& demo_leaves() {
  static const std::vector<std::string> v = {
      "路过你的空间，给你留言啦，最近过得好吗？",
      "留言：生日快乐呀！愿你每天都开开心心",
      "来踩踩，留言一句：好久不见，什么时候一起吃饭",
      "在这里留言，祝你新的一年万事顺遂",
      "留言板打卡～你拍的照片越来越好看了",
      "给你留言：下次回老家记得叫上我",
      "悄悄留言，谢谢你那天陪我聊了那么久",
      "留言一条：考试加油，你一定可以的！",
      "周末有空吗？留言约你去看花展",
      "留言：猫咪好可爱，下次带我去撸猫",
  };
  return v;
}

const std::vector<std::string>& demo_forwards() {
  static const std::vector<std::string> v = {
      "转发：这家小店的桂花糕真的好吃，推荐给大家",
      "转发了一篇文章：如何在忙碌的日子里好好吃饭",
      "转发：今晚有流星雨，记得抬头看看天空",
      "转发一首很喜欢的歌，适合下雨天听",
      "转发：城市周边十个适合徒步的好去处",
      "转发了好友的说说：愿我们都能成为更好的自己",
      "转发：春日赏花地图来啦",
      "转发：一起来给山区的孩子们捐书吧",
  };
  return v;
}

const std::vector<std::string>& demo_comments() {
  static const std::vector<std::string> v = {
      "好美呀！",   "羡慕了，下次带上我", "哈哈哈太可爱了",       "这是在哪里拍的？", "看起来好好吃",
      "加油加油！", "好久不见，想你了",   "这张可以当壁纸了",     "太治愈了",         "给你点赞",
      "我也想去",   "下次一起呀",         "生活就是要这样慢慢过", "好温柔的一天",     "厉害了我的朋友",
  };
  return v;
}

// These become the feed's friends, one uin being drawn for each, so a longer or shorter list also
// shifts the later draws of the main stream.
const std::vector<std::string>& demo_names() {
  static const std::vector<std::string> v = {"林间小鹿", "晚风", "阿白", "南山南", "青柠", "橘子汽水",
                                             "星河",     "半夏", "木木", "小满",   "听雨", "周末愉快"};
  return v;
}

// Awkward texts for the varied flavour: markup characters, quotes, astral
// characters, no-break spaces, full-width punctuation.
const std::vector<std::string>& varied_phrases() {
  // Built on the first call and made with `nbsp`, so it must not be called while another file's
  // globals are still being initialised.
  static const std::vector<std::string> v = {
      "今天天气不错",
      "a < b && c > d",
      "他说：\"你好\"，我说：'再见'",
      "表情😀🎉和生僻字𠀀𝄞",
      "不换行" + nbsp + "空格" + nbsp + nbsp + "两个",
      "Tom & Jerry <3",
      "<b>不是标签</b> &amp; 也不是实体",
      "全角：，。！？【】",
      "数字 12345 和 English words",
      "一句很长很长的话，" + std::string(40, 'x') + "，结束",
      "李白 ：床前明月光",
      "img 和 li 也只是文字",
      "混合😀<&>\"'" + nbsp + "结束",
  };
  return v;
}

const std::vector<std::string>& varied_names() {
  static const std::vector<std::string> v = {"小明",      "Tom & Jerry", "<b>粗体</b>", "引号\"名\"", "😀表情",
                                             "空格 名字", "𠀀生僻",      "李白",        "O'Brien"};
  return v;
}

const std::vector<std::string>& states() {
  static const std::vector<std::string> v = {"发表了说说", "上传了照片", "转发了", "留言", "更新了日志"};
  return v;
}

// ---- markup ----------------------------------------------------------------

// HTML text: markup characters as entities, U+00A0 as &nbsp;.
std::string html_text(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else if (c == '\'')
      out += "&#39;";
    else if (text.compare(i, 2, nbsp) == 0) {
      out += "&nbsp;";
      // U+00A0 takes two bytes in UTF-8, so the second is skipped here and the first by the loop.
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// The search goes on behind the inserted text, so a `to` that contains `from` can't loop. `from`
// must not be empty: it would match at every position and never finish.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string replace_nbsp(std::string text) {
  return replace_all(std::move(text), nbsp, " ");
}

// The item text's markup; an escaped line end stays a '\n' that the string
// escaping writes as "\n".
std::string text_markup(const GeneratedItem& item) {
  // Escaping comes first; done the other way round, the inserted <br> would itself turn into
  // &lt;br&gt;.
  const std::string h = html_text(*item.text);
  return item.line_breaks == LineBreaks::br ? replace_all(h, "\n", "<br>") : h;
}

// The list record's content: a <br> adds nothing to the text, an escaped
// line end stays one.
std::string list_content(const GeneratedItem& item) {
  // For the text "a\nb" this gives "ab" with LineBreaks::br and leaves "a\nb" with
  // LineBreaks::escaped.
  const std::string plain = replace_nbsp(*item.text);
  return item.line_breaks == LineBreaks::br ? replace_all(plain, "\n", "") : plain;
}

// More lines for some texts, from a stream of its own so that the rest of the
// feed stays what it was before texts had several lines.
void add_lines(GeneratedItem& item, Random& extra, bool demo) {
  // An item without text returns before any draw, so it uses nothing from the stream.
  if (!item.text || !extra.chance(demo ? 0.25 : 0.2)) return;
  const long long lines = extra.between(1, 3);
  for (long long k = 0; k < lines; ++k) {
    if (!demo && extra.chance(0.2)) *item.text += "\n";  // an empty line
    *item.text += "\n" + (demo ? extra.pick(demo_posts()) : extra.pick(varied_phrases()));
  }
  // The demo always uses <br>, and the short circuit means it makes no draw for this.
  item.line_breaks = !demo && extra.chance(0.5) ? LineBreaks::escaped : LineBreaks::br;
}

// More pictures beside the first for some items, each with an id of its own.
void add_pictures(GeneratedItem& item, Random& extra, const FeedOptions& options, std::size_t index,
                  bool demo) {
  // Needs image_src in its final state, since that becomes the first picture; an item without one
  // gets no pictures.
  if (!item.image_src) return;
  item.pictures.push_back(*item.image_src);
  if (!extra.chance(demo ? 0.35 : 0.3)) return;
  const long long more = extra.between(1, 8);
  for (long long k = 1; k <= more; ++k) {
    // Steps of a billion keep the extra ids clear of the first pictures, whose id is the plain
    // index. Item 7's second extra picture gets 2000000007. This holds for feeds of fewer than a
    // billion items.
    const std::uint64_t id = index + static_cast<std::uint64_t>(k) * 1000000000ull;
    item.pictures.push_back(
        picture_url(options.image_base, options.seed, id, static_cast<int>(extra.below(2))));
  }
}

std::string two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// The feed's text for `moment` seen at `now`; `short_numeric` writes a day
// of this year as "MM-DD HH:MM".
std::string time_text_for(DateTime moment, DateTime now, bool use_nbsp, bool short_numeric = false) {
  const auto day = floor<days>(moment);
  const auto today = floor<days>(now);
  const year_month_day ymd{day};
  const hh_mm_ss<microseconds> hms{moment - day};
  const std::string sep = use_nbsp ? nbsp : " ";
  const std::string clock = two(int(hms.hours().count())) + ":" + two(int(hms.minutes().count()));
  // Counts calendar days, not spans of 24 hours: 23:50 seen at 00:10 is already 昨天. A moment on a
  // later day than `now` gives a negative count and falls through to the date forms.
  const auto back = (today - day).count();
  if (back == 0) return "今天" + sep + clock;
  if (back == 1) return "昨天" + sep + clock;
  if (back == 2) return "前天" + sep + clock;
  const std::string month_day =
      std::to_string(unsigned(ymd.month())) + "月" + std::to_string(unsigned(ymd.day())) + "日";
  // The calendar year decides, not the distance: 31 December seen on 5 January is written with its
  // year. Within the year, 3 March at 09:05 is "3月3日 09:05", or "03-03 09:05" in the short form.
  if (ymd.year() == year_month_day{today}.year()) {
    if (short_numeric)
      return two(int(unsigned(ymd.month()))) + "-" + two(int(unsigned(ymd.day()))) + sep + clock;
    return month_day + sep + clock;
  }
  return std::to_string(int(ymd.year())) + "年" + month_day + sep + clock;
}

// Keeps the link written into the markup apart from the uin expected from it, since the varied
// flavour damages the link on purpose and the two then differ.
struct Author {
  FeedFriend person;
  std::optional<std::string> link;  // the link attribute
  std::string expected_uin;
};

Author author_with_link(const FeedFriend& f) {
  return {f, "nameCard_" + f.uin, f.uin};
}

// Only reads the item's other fields and stores the result in item.html, so later changes to the
// item don't reach the markup. A null `author` leaves out the name link, while the avatar falls
// back to a fixed uin.
void build_html(GeneratedItem& item, const FeedOptions& options, const Author* author, bool state_in_detail,
                const std::string& comment_author) {
  std::string h;
  h.reserve(1200);
  const std::string avatar_uin = author ? author->person.uin : std::string("10000");
  h += "<li class=\"f-single f-s-s\"><div class=\"f-single-head f-aside\"><div class=\"f-head-avatar\">";
  h += "<i name=\"feed_data\" data-tid=\"" + item.id + "\" data-abstime=\"" + std::to_string(item.abstime) +
       "\"";
  if (!item.original_id.empty()) h += " data-origtid=\"" + item.original_id + "\"";
  h += "></i>";
  h += "<a class=\"f-s-a\" href=\"" + options.profile_base + "/" + avatar_uin + "/\">";
  h += "<img class=\"f-avatar\" src=\"" + options.image_base + "/g?b=qq&amp;nk=" + avatar_uin +
       "&amp;s=100\" alt=\"\"></a></div>";
  h += "<div class=\"f-head-info\"><div class=\"user-info\"><div class=\"f-nick\">";
  if (author) {
    h += "<a class=\"f-name q_namecard\"";
    if (author->link) h += " link=\"" + html_text(*author->link) + "\"";
    h += " href=\"" + options.profile_base + "/" + author->person.uin + "/\" target=\"_blank\">";
    h += html_text(author->person.name) + "</a>";
  }
  // With state_in_detail the state is the time text itself, which is written further down inside a
  // state span, so writing it here as well would show it twice.
  if (item.state && !state_in_detail)
    h += " <span class=\"ui-mr10 state\">" + html_text(*item.state) + "</span>";
  h += "</div>";
  if (item.time_text) {
    h += "<div class=\"info-detail\">";
    if (state_in_detail)
      h += "<span class=\"ui-mr10 state\">" + html_text(*item.time_text) + "</span>";
    else
      h += html_text(*item.time_text);
    h += "</div>";
  }
  h += "</div></div></div><div class=\"f-single-content f-wrap\"><div class=\"f-item f-s-i\"><div "
       "class=\"f-info\">";
  // The same text appears either bare in the info block or inside a title paragraph, so a reader
  // has to cope with both.
  if (item.text && item.text_in_info) {
    h += text_markup(item);
  } else if (item.text) {
    h += "<p class=\"txt-box-title ellipsis-one\">" + text_markup(item) + "</p>";
  }
  if (!item.pictures.empty()) {
    h += "<div class=\"img-box\">";
    // html_text is needed for the addresses too, because one of the two picture_url shapes
    // contains '&'.
    for (const auto& src : item.pictures)
      h += "<a class=\"img-item\" href=\"javascript:;\"><img src=\"" + html_text(src) + "\" alt=\"\"></a>";
    h += "</div>";
  }
  h += "</div></div></div>";
  if (item.comment_text) {
    h += "<div class=\"f-single-foot\"><div class=\"comments-list\"><ul><li class=\"comments-item\">";
    h += "<div class=\"comments-content font-b\"><a class=\"nickname c_tx q_namecard\" "
         "href=\"javascript:;\">" +
         html_text(comment_author) + "</a>";
    // Undoes by length what generate_feed joined: the author is cut from the front and the time
    // from the back, leaving the separator, the colon, the words and a space. comment_author must
    // therefore be the name the text starts with, and the text must end with comment_time_text; a
    // change to the joining has to keep both true.
    const std::string rest = item.comment_text->substr(comment_author.size());
    const std::string body = rest.substr(0, rest.size() - item.comment_time_text->size());
    h += html_text(body) + "<span class=\"ui-mr10 state\">" + html_text(*item.comment_time_text) + "</span>";
    h += "</div></li></ul></div></div>";
  }
  // The service leaves elements open; a lenient parser then nests what
  // follows inside them.
  if (item.unclosed_divs) h += "<div class=\"f-single-op\"><div class=\"op-list\">";
  h += "</li>";
  item.html = std::move(h);
}

}  // namespace

// Kind 0 gives the query-like shape and any other value the path shape. The size marker is the "m"
// in both.
std::string picture_url(const std::string& base, std::uint64_t seed, std::uint64_t id, int kind) {
  if (kind == 0)
    return base + "/qzone_pic/" + std::to_string(seed) + "/" + std::to_string(id) + "/m&ek=1&kp=1";
  return base + "/psc/" + std::to_string(seed) + "/" + std::to_string(id) + "!/m/photo.png";
}

// Swaps the size marker "m" for "s", with one pattern for each shape of picture_url:
// "/psc/5/7!/m/photo.png" becomes "/psc/5/7!/s/photo.png". The patterns must follow any change to
// those shapes, and an address that matches neither comes back unchanged.
std::string small_image_url(std::string url) {
  const auto replace_all = [&](const std::string& from, const std::string& to) {
    for (std::size_t at = url.find(from); at != std::string::npos; at = url.find(from, at + to.size()))
      url.replace(at, from.size(), to);
  };
  replace_all("/m&ek=1&kp=1", "/s&ek=1&kp=1");
  replace_all("!/m/", "!/s/");
  return url;
}

Feed generate_feed(const FeedOptions& options) {
  // Each draw moves its stream on, so a draw added, removed or made conditional alters everything
  // later in that stream for the same seed. The order of the statements below is thus part of the
  // output.
  Random random(options.seed * 0x9E3779B97F4A7C15ull + 0x51ED);
  Random extra(options.seed * 0xD1B54A32D192ED03ull + 0x7E57);
  // The real service's shapes, from a stream of their own so that the texts,
  // times and pictures of the feed stay what they were before.
  Random shapes(options.seed * 0x94D049BB133111EBull + 0x5A9E);
  const bool demo = options.flavour == FeedFlavour::demo;
  Feed feed;
  const FeedFriend owner{options.owner_uin, options.owner_nick};
  // The owner must stay at index 0: the picks below use 1 + below(size - 1) to reach everyone but
  // the owner.
  feed.friends.push_back(owner);
  const auto& names = demo ? demo_names() : varied_names();
  for (const auto& name : names)
    feed.friends.push_back({std::to_string(random.between(100000, 3999999999LL)), name});

  const DateTime now = options.clock();
  // The newest item a little before now, then back in time item by item.
  // The demo's items hang from the start of the day instead, so that a demo
  // started again the same day shows the same items at the same times.
  const DateTime anchor = demo ? DateTime{floor<days>(now)} : now;
  // Whole minutes only. The demo's anchor is midnight, so its newest item lies between 22:30 and
  // 23:59 of the day before.
  DateTime moment = floor<minutes>(anchor) - minutes(random.between(1, 90));
  std::vector<std::string> used_texts;
  feed.items.reserve(options.size);

  for (std::size_t index = 0; index < options.size; ++index) {
    GeneratedItem item;
    item.time = moment;
    // The item has its time already; this sets up the next one, at least three minutes older.
    moment -= minutes(random.between(3, demo ? 4000 : 2880));

    // Who wrote it and what kind of item it is.
    const double roll = random.unit();
    // The limits are cumulative: the demo gets 45% own, 20% leave, 10% forward and 25% other, the
    // varied flavour 35, 15, 10 and 40. A roll of 0.70 is a forward in the demo but falls under
    // other in the varied flavour.
    enum {
      own,
      leave,
      forward,
      other
    } kind = roll < (demo ? 0.45 : 0.35)   ? own
             : roll < (demo ? 0.65 : 0.50) ? leave
             : roll < (demo ? 0.75 : 0.60) ? forward
                                           : other;
    const FeedFriend& person = kind == own ? owner : feed.friends[1 + random.below(feed.friends.size() - 1)];
    Author author = author_with_link(person);
    bool has_author = true;
    if (!demo) {
      const double variant = random.unit();
      // Cumulative again: 5% lack the link, 2% have an empty one, 2% one that is too short, and 3%
      // have no author at all. The remaining 88% keep the regular link.
      if (variant < 0.05) {
        author.link.reset();  // no link attribute
        author.expected_uin = "123456";
      } else if (variant < 0.07) {
        author.link = "";  // an empty attribute counts as missing
        author.expected_uin = "123456";
      } else if (variant < 0.09) {
        author.link = "nameCard";  // nine characters or fewer: no uin at all
        author.expected_uin = "";
      } else if (variant < 0.12) {
        has_author = false;
      }
    }

    std::string phrase;
    if (demo) {
      phrase = kind == leave     ? random.pick(demo_leaves())
               : kind == forward ? random.pick(demo_forwards())
                                 : random.pick(demo_posts());
    } else {
      phrase = random.pick(varied_phrases());
      if (kind == leave) phrase = "留言：" + phrase;
      if (kind == forward) phrase = "转发：" + phrase;
      // The index makes each varied text unique, so equal texts arise only from the repeats made
      // on purpose.
      phrase += " #" + std::to_string(index);
    }
    std::string text = kind == own ? options.owner_nick + " ：" + phrase : phrase;
    if (kind == leave && random.chance(0.3)) text = options.owner_nick + " ：" + text;
    // The first item has nothing to repeat and makes no draw. A repeat copies the text alone, so
    // the words may suit a different kind from the item's own.
    if (!used_texts.empty() && random.chance(demo ? 0.02 : 0.06)) text = random.pick(used_texts);  // a repeat
    // Applies to indexes 39, 79 and so on. The text is remembered after the insertion, so a later
    // repeat can carry the NUL as well.
    if (options.nul_in_text && index % 40 == 39) text.insert(0, 1, '\0');
    used_texts.push_back(text);
    // Indexes 24, 49 and 74 repeat items 4, 29 and 54 and are dated five minutes after them, which
    // puts them out of order. Only this item's time moves; `moment` goes on as before.
    const GeneratedItem* repeated =
        options.out_of_order_repeats && index % 25 == 24 ? &feed.items[index - 20] : nullptr;
    if (repeated) item.time = repeated->time + minutes(5);

    bool no_text = !demo && random.chance(0.05);
    if (demo && shapes.chance(0.04)) no_text = true;  // a post of pictures only
    item.has_author = has_author;
    if (has_author) {
      item.author_name = person.name;
      item.link_attribute = author.link;
      item.expected_uin = author.expected_uin;
    }
    const bool use_nbsp = !demo && random.chance(0.3);
    item.time_text = time_text_for(item.time, now, use_nbsp, shapes.chance(0.4));
    if (!no_text) item.text = text;
    add_lines(item, extra, demo);
    // Done after add_lines, so the copy replaces any lines just added while the extra stream has
    // still made its draws. The break style has to come along, since the expected content depends
    // on it. If either item has no text, nothing is copied.
    if (repeated && repeated->text && item.text) {
      item.text = repeated->text;
      item.line_breaks = repeated->line_breaks;
    }
    // The expected values are taken from here on because the text is now final; computed earlier,
    // they would miss the added lines or the repeat.
    item.has_time_and_text = item.text.has_value();
    if (item.has_time_and_text) item.expected_content = list_content(item);
    if (item.text) item.expected_text = replace_nbsp(*item.text);
    // The reader drops the NUL (a control character).
    for (auto* expected : {&item.expected_content, &item.expected_text})
      if (*expected) std::erase(**expected, '\0');
    item.expected_time_text = replace_nbsp(*item.time_text);

    const bool state_in_detail = random.chance(0.5);
    // The detail line then wraps the time in a state span, so a reader looking for the state finds
    // the time.
    if (state_in_detail) {
      item.state = item.time_text;
    } else if (random.chance(0.6)) {
      item.state = random.pick(states());
    }

    if (random.chance(demo ? 0.45 : 0.35)) {
      const int url_kind = static_cast<int>(random.below(2));
      item.image_src = picture_url(options.image_base, options.seed, index, url_kind);
      item.expected_image = small_image_url(*item.image_src);
    }
    if (!item.text && !item.image_src) {  // a post without text shows pictures
      item.image_src =
          picture_url(options.image_base, options.seed, index, static_cast<int>(shapes.below(2)));
      item.expected_image = small_image_url(*item.image_src);
    }
    // Must follow both places that can set image_src, or the pictures-only posts would be left
    // without markup for their picture.
    add_pictures(item, extra, options, index, demo);

    // Seed 7 and index 3 give "7t1000003". The ids are digits around one letter, which lets them
    // go unescaped into attributes and page fields.
    item.id = std::to_string(options.seed) + "t" + std::to_string(1000000 + index);
    item.abstime = unix_from_local(item.time);
    if (kind == forward) item.original_id = std::to_string(options.seed) + "o" + std::to_string(index);
    item.unclosed_divs = shapes.chance(0.15);
    item.text_in_info = kind == other && item.text && shapes.chance(0.5);

    std::string comment_author;
    if (random.chance(demo ? 0.5 : 0.4)) {
      const FeedFriend& commenter =
          random.chance(0.3) ? owner : feed.friends[1 + random.below(feed.friends.size() - 1)];
      comment_author = commenter.name;
      const std::string said = demo ? random.pick(demo_comments()) : random.pick(varied_phrases());
      const DateTime when = item.time + minutes(random.between(1, 600));
      // A comment drawn up to ten hours after a recent post could lie in the future, so its time
      // is capped at `now`.
      item.comment_time_text = time_text_for(when > now ? now : when, now, false);
      item.comment_text = comment_author + nbsp + "：" + said + " " + *item.comment_time_text;
      if (!item.state) item.state = item.comment_time_text;  // the first state span is the comment's
      item.comment_count = shapes.between(1, 9);
    }

    build_html(item, options, has_author ? &author : nullptr, state_in_detail, comment_author);
    feed.items.push_back(std::move(item));
  }
  return feed;
}

// The result goes between single quotes in the page, so a bare quote, backslash or line end would
// break the string. One pass over the bytes means added backslashes aren't escaped again, and
// multi-byte UTF-8 goes through unchanged: "<br>" becomes "\x3Cbr\x3E".
std::string escape_item_html(const std::string& html) {
  std::string out;
  out.reserve(html.size() + html.size() / 4);
  for (const char c : html) {
    switch (c) {
      case '<':
        out += "\\x3C";
        break;
      case '>':
        out += "\\x3E";
        break;
      case '"':
        out += "\\x22";
        break;
      case '&':
        out += "\\x26";
        break;
      case '\\':
        out += "\\x5C";
        break;
      case '\'':
        out += "\\'";
        break;
      case '/':
        out += "\\/";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\u0000";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// The payload is a JavaScript literal with unquoted keys and single-quoted strings, not strict
// JSON, so an ordinary JSON parser rejects it.
const std::string page_head = R"(_Callback({"code":0,"subcode":0,"message":"","default":0,"data":{data:[)";
// Fixed trailer after the last item: longer than the 37 code points the
// reader drops from the end.
const std::string page_tail = "],main:{hasMoreFeeds:false,dayspac:0,total:0,attach:''}}});";

}  // namespace

// Ends with a comma because the html field follows directly in the entry.
std::string entry_fields(const GeneratedItem& item) {
  return "key:'" + item.id + "',abstime:'" + std::to_string(item.abstime) + "',cmtnum:'" +
         std::to_string(item.comment_count) + "',";
}

// `offset` and `count` select from the whole list, and `fields`, if given, is read with the same
// index as `escaped_items`. A null or shorter `fields` just leaves those entries without the extra
// fields.
std::string render_escaped_feed_page(const std::vector<std::string>& escaped_items, std::size_t offset,
                                     std::size_t count, const std::string& owner_uin,
                                     const std::vector<std::string>* fields) {
  if (offset >= escaped_items.size() || count == 0) return render_empty_feed_page(owner_uin);
  const std::size_t end = std::min(escaped_items.size(), offset + count);
  std::size_t size = page_head.size() + page_tail.size();
  // The 120 bytes per item are an allowance for the wrapper and fields; they affect only the
  // reservation, not the output.
  for (std::size_t i = offset; i < end; ++i) size += escaped_items[i].size() + 120;
  std::string out;
  out.reserve(size);
  out += page_head;
  for (std::size_t i = offset; i < end; ++i) {
    if (i > offset) out += ',';
    out += "{appid:'311',typeid:'0',feedstype:'101',";
    if (fields && i < fields->size()) out += (*fields)[i];
    out += "html:'";
    out += escaped_items[i];
    out += "',opuin:'" + owner_uin + "',flag:'0'}";
  }
  out += page_tail;
  return out;
}

std::string render_feed_page(const std::vector<GeneratedItem>& items, std::size_t offset, std::size_t count,
                             const std::string& owner_uin) {
  // Both vectors have the full length so that the indexes match `offset`, but only the requested
  // page is escaped; the other slots stay empty and are not read. An offset past the end skips the
  // loop.
  std::vector<std::string> escaped(items.size());
  std::vector<std::string> fields(items.size());
  const std::size_t end = offset >= items.size() ? offset : std::min(items.size(), offset + count);
  for (std::size_t i = offset; i < end; ++i) {
    escaped[i] = escape_item_html(items[i].html);
    fields[i] = entry_fields(items[i]);
  }
  return render_escaped_feed_page(escaped, offset, count, owner_uin, &fields);
}

std::string render_throttled_page() {
  return R"(_Callback({"code":-10000,"subcode":-10000,"message":"使用人数过多，请稍后再试","default":0,"data":{}});)";
}

std::string render_login_required_page() {
  return R"(_Callback({"code":-3000,"subcode":-4001,"message":"请先登录空间","default":0,"data":{}});)";
}

std::string render_empty_feed_page(const std::string& owner_uin) {
  (void)owner_uin;
  // Head and tail meet around an empty item list, so the end of the feed is a success with code 0,
  // unlike the throttled and login pages.
  return page_head + page_tail;
}

}  // namespace tessaly::sim
