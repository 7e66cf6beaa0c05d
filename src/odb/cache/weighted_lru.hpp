#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zev::odb::cache {

// A least-recently-used map whose entries carry a weight; the total weight
// never exceeds the capacity, and a single entry must weigh less than it.
// Values of replaced and evicted entries are kept as spares for reuse.
template <class Key, class Value, class Hash> class WeightedLru {
  public:
    WeightedLru(std::size_t capacity, Hash hash) : capacity_(capacity), index_(16, hash) {}

    std::size_t capacity() const { return capacity_; }
    std::size_t weight() const { return weight_; }
    std::size_t size() const { return order_.size(); }
    std::size_t spare_count() const { return spare_.size(); }

    // Whether an entry of `weight` could be stored at all.
    bool admits(std::size_t weight) const { return weight < capacity_; }

    // A spare value, or a new one.
    Value take_spare() {
        if (spare_.empty()) {
            return Value{};
        }
        Value value = std::move(spare_.back());
        spare_.pop_back();
        return value;
    }

    // Stores `value` as the most recently used entry, evicting the least
    // recently used ones until it fits; kept as a spare when it can never
    // fit.
    void insert(const Key& key, Value value, std::size_t weight) {
        if (!admits(weight)) {
            spare_.push_back(std::move(value));
            return;
        }
        if (auto found = index_.find(key); found != index_.end()) {
            weight_ -= found->second->weight;
            spare_.push_back(std::move(found->second->value));
            order_.erase(found->second);
            index_.erase(found);
        }
        while (!order_.empty() && weight_ + weight > capacity_) {
            Node& last = order_.back();
            weight_ -= last.weight;
            spare_.push_back(std::move(last.value));
            index_.erase(last.key);
            order_.pop_back();
        }
        order_.push_front(Node{key, std::move(value), weight});
        index_.emplace(key, order_.begin());
        weight_ += weight;
    }

    // The value under `key`, made the most recently used; null when absent.
    const Value* get(const Key& key) {
        auto found = index_.find(key);
        if (found == index_.end()) {
            return nullptr;
        }
        order_.splice(order_.begin(), order_, found->second);
        return &found->second->value;
    }

  private:
    struct Node {
        Key key;
        Value value;
        std::size_t weight;
    };

    std::size_t capacity_;
    std::size_t weight_ = 0;
    std::list<Node> order_;
    std::unordered_map<Key, typename std::list<Node>::iterator, Hash> index_;
    std::vector<Value> spare_;
};

} // namespace zev::odb::cache
