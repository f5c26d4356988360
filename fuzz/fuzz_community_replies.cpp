// Community server replies: the first byte picks the request, the rest is
// the reply's body as the exchange delivered it. The request judges the reply
// and turns it into its models (courses, course pages and sections, comments,
// banners, recommended makeups, members, messages, topics), which are then
// read back as the screens read them (every field, and the dictionaries of
// courses and members written back).
#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "server/lvs_community_requests.h"
#include "server/lvs_makeup_records.h"

#include <functional>
#include <memory>

using namespace lv::server;

namespace {

// The bodies share one author and one course text, so nested models are reached through several
// requests. Numbers appear both bare and quoted, such as "likes":"9" beside "comments":4, which
// sends both JSON kinds to the field readers.
std::vector<std::string> seeds()
{
    const std::string author = R"({"nickname":"n","userid":"7","icon":"http://h/i.jpg","level2":3,"gender":1,)"
                               R"("adddate":"2015-03-01 10:00:00","isfirst":"true"})";
    const std::string course = R"({"cid":"c1","stype":2,"ctype":201,"title":"t","likes":"9","author":)" + author +
                               R"(,"pubdate":"2015-03-01 10:00:00","comments":4,"istop":1})";
    // The opening escapes follow the order of requests(): "\x05" is entry 5, LVSListMakeupRequest,
    // and "\x0b" is entry 11, LVSDoLikeRequest. Reordering that table means renumbering here.
    return {
        "\x00"
        R"({"code":1,"list":[)" +
            course + R"(],"totalnum":1,"bannerlist":[{"bid":"b","type":1}]})",
        "\x01"
        R"({"code":1,"cid":"c1","sections":[{"sid":1,"list":[{"type":"img","content":"x","w":10}]}],)"
        R"("commentlist":[{"commentid":"m","author":)" +
            author + R"(}],"relative":[)" + course + R"(]})",
        "\x02"
        R"({"code":1,"sid":2,"list":[{"type":"makeup","mid":"9","score":"4.5"}],"commentlist":[]})",
        "\x03"
        R"({"code":1,"list":[{"commentid":"1","content":"hi","author":)" +
            author + R"(}]})",
        "\x05"
        R"({"code":1,"list":[{"mid":"3","url":"http://h/m.cng","score":3}]})",
        "\x07"
        R"({"code":1,"list":[{"messageid":"1","type":2,"comment":{"commentid":"2"}}]})",
        "\x09"
        R"({"code":1,"userid":"7","nickname":"n","followers":"12","birth_year":1990})",
        "\x0b"
        R"({"code":-211,"likes":3})",
        "\x0c"
        R"({"code":1,"list":"not a list"})",
    };
}

using Make = std::function<std::shared_ptr<LVSBrisoltRequest>()>;

// Returns a factory rather than a request, so that each input gets a fresh object and no state of
// an earlier reply carries over.
template <class T> Make make()
{
    return [] { return std::make_shared<T>(QStringLiteral("7")); };
}

// The position in this table is part of the input format, as the first byte is taken modulo its
// size. With 16 entries, byte 0x1b (27) picks entry 11. A new entry at the end keeps the meaning
// of bytes 0 to 15 but remaps larger ones; one in the middle shifts those after it.
const std::vector<Make>& requests()
{
    static const std::vector<Make> all = {
        make<LVSListCourseRequest>(),   make<LVSCourseDetailRequest>(), make<LVSSectionInfoRequest>(),
        make<LVSListCommentsRequest>(), make<LVSListBannerRequest>(),   make<LVSListMakeupRequest>(),
        make<LVSListArticleRequest>(),  make<LVSMyMessagesRequest>(),   make<LVSMyTopicsRequest>(),
        make<LVSUserProfileReqeust>(),  make<LVSMyFollowingRequest>(),  make<LVSDoLikeRequest>(),
        make<LVSVoteMakeupRequest>(),   make<LVSAddCommentRequest>(),   make<LVSAddArticleRequest>(),
        make<LVSDoFollowingRequest>(),
    };
    return all;
}

// Reads every field of the models the way the screens do.
size_t readAuthor(const LVSAuthorPtr& a)
{
    if (!a) return 0;
    size_t n = a->nick.size() + a->aid.size() + a->iconUrl.size() + size_t(a->level) + a->levelName.size();
    n += a->toDictionary().size();
    if (a->date) n += size_t(a->date->toSecsSinceEpoch() & 1);
    // The pointer is to the base type, so the detail fields are reached only through this cast; a
    // plain author skips them.
    if (auto d = std::dynamic_pointer_cast<LVSAuthorDetail>(a)) n += d->city.size() + size_t(d->followers);
    return n;
}

size_t readComment(const LVSCommentPtr& c)
{
    return c ? c->commentId.size() + c->content.size() + readAuthor(c->author) : 0;
}

// Recurses through relativeCourseList, and only an LVSCourseDetail goes deeper: a plain course
// ends the walk. The recursion relies on no course leading back to itself.
size_t readCourse(const LVSCoursePtr& c)
{
    if (!c) return 0;
    size_t n = c->cid.size() + c->title.size() + c->url.size() + readAuthor(c->author) + c->toDictionary().size();
    if (auto d = std::dynamic_pointer_cast<LVSCourseDetail>(c)) {
        for (const auto& s : d->sections) {
            if (!s) continue;
            n += readAuthor(s->author);
            // The part and comment lists are optional and tested before use. A null part adds 0
            // here, while null comments are left to readComment.
            if (s->contentPartList)
                for (const auto& p : *s->contentPartList) n += p ? p->type.size() + p->content.size() : 0;
            if (s->commentList)
                for (const auto& m : *s->commentList) n += readComment(m);
        }
        for (const auto& m : d->lastComments) n += readComment(m);
        for (const auto& r : d->relativeCourseList) n += readCourse(r);
        n += d->shareUrl.size() + size_t(d->font.fontSize);
    }
    return n;
}

// The list does not tell which model an entry holds, so each entry is asked for as every type in
// turn. The readers take null and add 0, so a type that does not match costs nothing.
size_t readResult(const QVariantList& list)
{
    size_t n = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        n += readCourse(modelAt<LVSCourse>(list, i));
        n += readCourse(modelAt<LVSCourseDetail>(list, i));
        n += readComment(modelAt<LVSComment>(list, i));
        n += readAuthor(modelAt<LVSAuthor>(list, i));
        n += readAuthor(modelAt<LVSAuthorDetail>(list, i));
        if (auto s = modelAt<LVSCourseSecion>(list, i)) n += readAuthor(s->author) + size_t(s->likes);
        if (auto b = modelAt<LVSBannerItem>(list, i)) n += b->url.size() + b->cid.size();
        if (auto m = modelAt<LVSMyMessage>(list, i)) n += m->title.size() + readComment(m->comment);
        if (auto r = modelAt<RecommendMakeupItem>(list, i))
            n += r->mid.size() + r->makeupUrl.size() + readAuthor(r->author);
    }
    return n;
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    // Must come before the request is made, so that the application object and LUMVI_HOME are in
    // place when request code runs.
    lvfuzz::appHome();
    const auto& all = requests();
    const auto request = all[data[0] % all.size()]();
    auto response = std::make_shared<LVSTaskResponse>();
    // The body is the single QByteArray in the result list; an input of one byte gives an empty
    // body.
    response->result = QVariantList{QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1))};
    const LVSTaskResponsePtr done = request->process(response);
    if (!done) return 0;
    // Writes to a volatile must be carried out, so the compiler cannot drop the field reads that
    // feed the sum. The value itself is not used.
    volatile size_t n = 0;
    if (done->result) n = n + readResult(*done->result);
    n = n + readResult(done->externalData) + size_t(done->totalNumber & 1);
    if (done->error) n = n + done->error->userInfo.size();
    return 0;
}
