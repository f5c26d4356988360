// Replies of the maker's server: the decoder of the JSON body and the
// URL-decoding of its texts.
#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "server/zn_json_codec.h"

namespace {

std::vector<std::string> seeds()
{
    return {
        R"({"code":0,"data":{"list":[{"id":1,"name":"a%20b"}],"total":1}})",
        R"({"code":-201,"msg":"bad"})",
        R"({"code":"7","data":[1,2.5,true,null,{"k":"%E4%BD%A0"}]})",
        R"([])",
    };
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lvfuzz::appHome();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    int32_t code = 0;
    const QVariantMap reply = lv::server::ZNJsonCodec::getBrisoltResponse(bytes, &code);
    (void)lv::server::ZNJsonCodec::urldecodeDict(reply);
    (void)lv::server::ZNJsonCodec::getErrMsg(code);
    return 0;
}
