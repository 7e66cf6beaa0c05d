/*
 * Sets the trust level on the file's own metadata, without asking `which`, and on each section
 * whose metadata `which` accepts. Metadata records are shared and const, so a changed copy takes
 * the place of the old pointer.
 */
#include <map>

#include "config/file/file.hpp"

namespace zev::config {

void File::set_trust(config_value::Trust trust,
                     const std::function<bool(const file::Metadata&)>& which) {
    auto retrusted = [trust](const std::shared_ptr<const file::Metadata>& meta) {
        file::Metadata changed = *meta;
        changed.trust = trust;
        return std::make_shared<const file::Metadata>(std::move(changed));
    };
    if (meta_->trust != trust) {
        meta_ = retrusted(meta_);
    }
    // One new record per old one, so that sections of one file keep sharing.
    std::map<std::shared_ptr<const file::Metadata>, std::shared_ptr<const file::Metadata>> replaced;
    for (auto& [id, section] : sections_) {
        const file::Metadata& meta = *section.meta_;
        if (meta.trust == trust || !which(meta)) {
            continue;
        }
        // A record met for the first time yields a null pointer here and is copied once; later
        // sections with the same record take that copy.
        auto& fresh = replaced[section.meta_];
        if (!fresh) {
            fresh = retrusted(section.meta_);
        }
        section.meta_ = fresh;
    }
}

} // namespace zev::config
