#include "PodcastCore/PodcastError.hpp"
