#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/file/metadata.hpp"
#include "config/file/section_id.hpp"
#include "config/parse/event.hpp"
#include "config/parse/header.hpp"

namespace zev::config {

class File;
class SectionMut;

// One section of a `File`: its header, its body events (spans into the
// owning `File`'s backing buffer), its id and the metadata of the file it
// came from.
class FileSection {
  public:
    FileSection(section::Header header, std::vector<parse::Event> events,
                std::shared_ptr<const file::Metadata> meta)
        : header_(std::move(header)), events_(std::move(events)), meta_(std::move(meta)) {}

    const section::Header& header() const { return header_; }
    std::span<const parse::Event> events() const { return events_; }
    SectionId id() const { return id_; }
    const file::Metadata& meta() const { return *meta_; }
    const std::shared_ptr<const file::Metadata>& shared_meta() const { return meta_; }

  private:
    friend class File;
    friend class SectionMut;

    section::Header header_;
    std::vector<parse::Event> events_;
    std::shared_ptr<const file::Metadata> meta_;
    SectionId id_;
};

// A section taken out of its `File`, with its texts in a buffer of its own.
struct DetachedSection {
    FileSection section;
    std::string backing;
};

} // namespace zev::config
