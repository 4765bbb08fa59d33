#include "MediaLibraryWriter.h"

#include "JpegWriter.h"
#include "PhotoPictures.h"
#include "PlayerTree.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <variant>

namespace sampleplayer {

bool mediaLayoutFromName(const QString& name, MediaLayout& layout) {
    if (name == QLatin1String("ios6"))
        layout = MediaLayout::Ios6;
    else if (name == QLatin1String("ios9"))
        layout = MediaLayout::Ios9;
    else if (name == QLatin1String("ios15"))
        layout = MediaLayout::Ios15;
    else
        return false;
    return true;
}

namespace {

// Keys as the device makes them: 64 bits that look random, negative ones included.
qint64 persistentId(uint64_t salt, uint64_t n) {
    uint64_t z = salt * 0x9E3779B97F4A7C15ull + n + 0x632BE59BD9B4E019ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return qint64(z ^ (z >> 31));
}

constexpr qint64 kSeconds1970To2001 = 978307200;

// ---- the layouts -------------------------------------------------------------------------------
// Column lists after the descriptions of the device's own schema changes; what a layout has
// beyond what is filled here keeps its defaults, as rows the device wrote for other purposes do.

const char* const kIos6Schema = R"(
CREATE TABLE _MLDatabaseProperties (key TEXT PRIMARY KEY, value);
CREATE TABLE item (item_pid INTEGER PRIMARY KEY, media_type INTEGER NOT NULL DEFAULT 0, title_order INTEGER NOT NULL DEFAULT 0, title_order_section INTEGER NOT NULL DEFAULT 0, item_artist_pid INTEGER NOT NULL DEFAULT 0, item_artist_order INTEGER NOT NULL DEFAULT 0, item_artist_order_section INTEGER NOT NULL DEFAULT 0, series_name_order INTEGER NOT NULL DEFAULT 0, series_name_order_section INTEGER NOT NULL DEFAULT 0, album_pid INTEGER NOT NULL DEFAULT 0, album_order INTEGER NOT NULL DEFAULT 0, album_order_section INTEGER NOT NULL DEFAULT 0, album_artist_pid INTEGER NOT NULL DEFAULT 0, album_artist_order INTEGER NOT NULL DEFAULT 0, album_artist_order_section INTEGER NOT NULL DEFAULT 0, composer_pid INTEGER NOT NULL DEFAULT 0, composer_order INTEGER NOT NULL DEFAULT 0, composer_order_section INTEGER NOT NULL DEFAULT 0, genre_id INTEGER NOT NULL DEFAULT 0, genre_order INTEGER NOT NULL DEFAULT 0, genre_order_section INTEGER NOT NULL DEFAULT 0, disc_number INTEGER DEFAULT 0, track_number INTEGER DEFAULT 0, location_kind_id INTEGER NOT NULL DEFAULT 0, episode_sort_id INTEGER DEFAULT 0, store_link_id INTEGER NOT NULL DEFAULT 0, category_id INTEGER NOT NULL DEFAULT 0, base_location_id INTEGER DEFAULT 0, exclude_from_shuffle INTEGER NOT NULL DEFAULT 0);
CREATE TABLE item_extra (item_pid INTEGER PRIMARY KEY, title TEXT NOT NULL DEFAULT '', sort_title TEXT, disc_count INTEGER DEFAULT 0, track_count INTEGER DEFAULT 0, artwork_cache_id INTEGER NOT NULL DEFAULT 0, location_type INTEGER NOT NULL DEFAULT 0, location TEXT NOT NULL DEFAULT '', extension INTEGER NOT NULL DEFAULT 0, date_created INTEGER NOT NULL DEFAULT 0, file_size INTEGER NOT NULL DEFAULT 0, file_creator INTEGER NOT NULL DEFAULT 0, file_type INTEGER NOT NULL DEFAULT 0, num_dir_levels_file INTEGER NOT NULL DEFAULT 0, num_dir_levels_lib INTEGER NOT NULL DEFAULT 0, integrity BLOB, media_kind INTEGER NOT NULL DEFAULT 0, date_modified INTEGER NOT NULL DEFAULT 0, year INTEGER DEFAULT 0, content_rating INTEGER NOT NULL DEFAULT 0, content_rating_level INTEGER NOT NULL DEFAULT 0, is_user_disabled INTEGER NOT NULL DEFAULT 0, remember_bookmark INTEGER NOT NULL DEFAULT 0, start_time_ms REAL NOT NULL DEFAULT 0, stop_time_ms REAL NOT NULL DEFAULT 0, total_time_ms REAL NOT NULL DEFAULT 0, total_burn_time_ms REAL NOT NULL DEFAULT 0, bpm INTEGER DEFAULT 0, relative_volume INTEGER, eq_preset TEXT, genius_id INTEGER NOT NULL DEFAULT 0, comment TEXT, grouping TEXT, description TEXT, description_long TEXT, collection_description TEXT, is_ota_purchased INTEGER NOT NULL DEFAULT 0, is_compilation INTEGER NOT NULL DEFAULT 0, is_itunes_u INTEGER NOT NULL DEFAULT 0, is_audible_audio_book INTEGER NOT NULL DEFAULT 0, copyright TEXT, chosen_by_auto_fill INTEGER NOT NULL DEFAULT 0, is_temporary_cloud_download INTEGER NOT NULL DEFAULT 0, is_streaming_quality INTEGER NOT NULL DEFAULT 0, is_podcast INTEGER NOT NULL DEFAULT 0, external_guid TEXT, feed_url TEXT, store_kind INTEGER NOT NULL DEFAULT 0, date_purchased INTEGER NOT NULL DEFAULT 0, date_released INTEGER NOT NULL DEFAULT 0, account_id INTEGER NOT NULL DEFAULT 0, store_item_id INTEGER NOT NULL DEFAULT 0, store_artist_id INTEGER NOT NULL DEFAULT 0, storefront_id INTEGER NOT NULL DEFAULT 0, artwork_url TEXT, store_xid TEXT, store_flavor TEXT, store_saga_id INTEGER NOT NULL DEFAULT 0, audio_format INTEGER NOT NULL DEFAULT 0, sample_rate REAL NOT NULL DEFAULT 0, duration INTEGER NOT NULL DEFAULT 0, gapless_heuristic_info INTEGER NOT NULL DEFAULT 0, gapless_encoding_delay INTEGER NOT NULL DEFAULT 0, gapless_encoding_drain INTEGER NOT NULL DEFAULT 0, volume_normalization_energy INTEGER NOT NULL DEFAULT 0, is_rental INTEGER NOT NULL DEFAULT 0, has_subtitles INTEGER NOT NULL DEFAULT 0, is_hd INTEGER NOT NULL DEFAULT 0, season_number INTEGER NOT NULL DEFAULT 0, episode_id TEXT);
CREATE TABLE item_stats (item_pid INTEGER PRIMARY KEY, has_been_played INTEGER DEFAULT 0, date_played INTEGER DEFAULT 0, play_count_user INTEGER DEFAULT 0, play_count_recent INTEGER DEFAULT 0, date_skipped INTEGER DEFAULT 0, skip_count_user INTEGER DEFAULT 0, skip_count_recent INTEGER DEFAULT 0, bookmark_time_ms REAL, user_rating INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0, is_downloading INTEGER NOT NULL DEFAULT 0, download_identifier TEXT);
CREATE TABLE item_artist (item_artist_pid INTEGER PRIMARY KEY, item_artist TEXT NOT NULL DEFAULT '', sort_item_artist TEXT, series_name TEXT NOT NULL DEFAULT '', sort_series_name TEXT, grouping_key BLOB, cloud_status INTEGER NOT NULL DEFAULT 0, representative_item_pid INTEGER NOT NULL DEFAULT 0);
CREATE TABLE album (album_pid INTEGER PRIMARY KEY, album TEXT NOT NULL DEFAULT '', sort_album TEXT, album_artist_pid INTEGER NOT NULL DEFAULT 0, representative_item_pid INTEGER NOT NULL DEFAULT 0, grouping_key BLOB, cloud_status INTEGER NOT NULL DEFAULT 0, artwork_cache_id INTEGER NOT NULL DEFAULT 0, user_rating INTEGER NOT NULL DEFAULT 0, all_compilations INTEGER NOT NULL DEFAULT 0, feed_url TEXT, season_number INTEGER NOT NULL DEFAULT 0);
CREATE TABLE album_artist (album_artist_pid INTEGER PRIMARY KEY, album_artist TEXT NOT NULL DEFAULT '', sort_album_artist TEXT, grouping_key BLOB, cloud_status INTEGER NOT NULL DEFAULT 0, artwork_cache_id INTEGER NOT NULL DEFAULT 0, representative_item_pid INTEGER NOT NULL DEFAULT 0);
CREATE TABLE composer (composer_pid INTEGER PRIMARY KEY, composer TEXT NOT NULL DEFAULT '', sort_composer TEXT, grouping_key BLOB, cloud_status INTEGER NOT NULL DEFAULT 0, artwork_cache_id INTEGER NOT NULL DEFAULT 0, representative_item_pid INTEGER NOT NULL DEFAULT 0);
CREATE TABLE genre (genre_id INTEGER PRIMARY KEY, genre TEXT NOT NULL DEFAULT '', grouping_key BLOB, cloud_status INTEGER NOT NULL DEFAULT 0, representative_item_pid INTEGER NOT NULL DEFAULT 0);
CREATE TABLE base_location (base_location_id INTEGER PRIMARY KEY, path TEXT);
CREATE TABLE location_kind (location_kind_id INTEGER PRIMARY KEY, kind TEXT NOT NULL DEFAULT '');
CREATE TABLE container (container_pid INTEGER PRIMARY KEY, distinguished_kind INTEGER NOT NULL DEFAULT 0, date_created INTEGER NOT NULL DEFAULT 0, date_modified INTEGER NOT NULL DEFAULT 0, name TEXT NOT NULL DEFAULT '', name_order INTEGER NOT NULL DEFAULT 0, parent_pid INTEGER NOT NULL DEFAULT 0, media_kinds INTEGER NOT NULL DEFAULT 0, workout_template_id INTEGER NOT NULL DEFAULT 0, is_hidden INTEGER NOT NULL DEFAULT 0, description TEXT, smart_is_folder INTEGER NOT NULL DEFAULT 0, smart_is_dynamic INTEGER NOT NULL DEFAULT 0, smart_criteria BLOB, play_order INTEGER NOT NULL DEFAULT 0, store_cloud_id INTEGER NOT NULL DEFAULT 0);
CREATE TABLE container_items (container_pid INTEGER PRIMARY KEY, item_pid_data BLOB);
CREATE TABLE db_info (db_pid INTEGER PRIMARY KEY, primary_container_pid INTEGER, media_folder_url TEXT, audio_language INTEGER, subtitle_language INTEGER, genius_cuid TEXT);
CREATE TABLE entity_revision (revision INTEGER PRIMARY KEY, entity_pid INTEGER NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, class INTEGER NOT NULL DEFAULT 0, revision_type INTEGER NOT NULL DEFAULT 0, UNIQUE(entity_pid, revision_type));
CREATE TABLE sort_map (name TEXT NOT NULL UNIQUE, name_order INTEGER UNIQUE, name_section INTEGER, sort_key BLOB NOT NULL DEFAULT x'');
CREATE TABLE lyrics (item_pid INTEGER PRIMARY KEY, checksum INTEGER, lyrics TEXT);
CREATE INDEX ItemAlbum ON item (album_order, album_pid, disc_number, track_number);
)";

const char* const kIos9Schema = R"(
CREATE TABLE _MLDatabaseProperties (key TEXT PRIMARY KEY, value);
CREATE TABLE item (item_pid INTEGER PRIMARY KEY, media_type INTEGER NOT NULL DEFAULT 0, title_order INTEGER NOT NULL DEFAULT 0, title_order_section INTEGER NOT NULL DEFAULT 0, item_artist_pid INTEGER NOT NULL DEFAULT 0, item_artist_order INTEGER NOT NULL DEFAULT 0, item_artist_order_section INTEGER NOT NULL DEFAULT 0, series_name_order INTEGER NOT NULL DEFAULT 0, series_name_order_section INTEGER NOT NULL DEFAULT 0, album_pid INTEGER NOT NULL DEFAULT 0, album_order INTEGER NOT NULL DEFAULT 0, album_order_section INTEGER NOT NULL DEFAULT 0, album_artist_pid INTEGER NOT NULL DEFAULT 0, album_artist_order INTEGER NOT NULL DEFAULT 0, album_artist_order_section INTEGER NOT NULL DEFAULT 0, composer_pid INTEGER NOT NULL DEFAULT 0, composer_order INTEGER NOT NULL DEFAULT 0, composer_order_section INTEGER NOT NULL DEFAULT 0, genre_id INTEGER NOT NULL DEFAULT 0, genre_order INTEGER NOT NULL DEFAULT 0, genre_order_section INTEGER NOT NULL DEFAULT 0, disc_number INTEGER DEFAULT 0, track_number INTEGER DEFAULT 0, episode_sort_id INTEGER DEFAULT 0, base_location_id INTEGER NOT NULL DEFAULT 0, remote_location_id INTEGER NOT NULL DEFAULT 0, exclude_from_shuffle INTEGER NOT NULL DEFAULT 0, keep_local INTEGER NOT NULL DEFAULT 0, keep_local_status INTEGER NOT NULL DEFAULT 0, in_my_library INTEGER NOT NULL DEFAULT 0, is_compilation INTEGER NOT NULL DEFAULT 0);
CREATE TABLE item_extra (item_pid INTEGER PRIMARY KEY, title TEXT NOT NULL DEFAULT '', sort_title TEXT, artwork_cache_id INTEGER NOT NULL DEFAULT 0, disc_count INTEGER DEFAULT 0, track_count INTEGER DEFAULT 0, total_time_ms REAL NOT NULL DEFAULT 0, year INTEGER DEFAULT 0, location TEXT NOT NULL DEFAULT '', file_size INTEGER NOT NULL DEFAULT 0, integrity BLOB, is_audible_audio_book INTEGER NOT NULL DEFAULT 0, date_created INTEGER NOT NULL DEFAULT 0, date_modified INTEGER NOT NULL DEFAULT 0, media_kind INTEGER NOT NULL DEFAULT 0, content_rating INTEGER NOT NULL DEFAULT 0, content_rating_level INTEGER NOT NULL DEFAULT 0, is_user_disabled INTEGER NOT NULL DEFAULT 0, bpm INTEGER DEFAULT 0, genius_id INTEGER NOT NULL DEFAULT 0, comment TEXT, grouping TEXT, description TEXT, description_long TEXT, collection_description TEXT, copyright TEXT, pending_genius_checksum INTEGER NOT NULL DEFAULT 0, category_id INTEGER DEFAULT 0, location_kind_id INTEGER NOT NULL DEFAULT 0);
CREATE TABLE item_playback (item_pid INTEGER PRIMARY KEY, audio_format INTEGER NOT NULL DEFAULT 0, bit_rate INTEGER NOT NULL DEFAULT 0, codec_type INTEGER NOT NULL DEFAULT 0, codec_subtype INTEGER NOT NULL DEFAULT 0, data_kind INTEGER NOT NULL DEFAULT 0, data_url TEXT, duration INTEGER NOT NULL DEFAULT 0, eq_preset TEXT, format TEXT, gapless_heuristic_info INTEGER NOT NULL DEFAULT 0, gapless_encoding_delay INTEGER NOT NULL DEFAULT 0, gapless_encoding_drain INTEGER NOT NULL DEFAULT 0, gapless_last_frame_resynch INTEGER NOT NULL DEFAULT 0, has_video INTEGER NOT NULL DEFAULT 0, relative_volume INTEGER, sample_rate REAL NOT NULL DEFAULT 0, start_time_ms REAL NOT NULL DEFAULT 0, stop_time_ms REAL NOT NULL DEFAULT 0, volume_normalization_energy INTEGER NOT NULL DEFAULT 0);
CREATE TABLE item_stats (item_pid INTEGER PRIMARY KEY, user_rating INTEGER DEFAULT 0, needs_restore INTEGER NOT NULL DEFAULT 0, download_identifier TEXT, play_count_user INTEGER DEFAULT 0, play_count_recent INTEGER DEFAULT 0, has_been_played INTEGER DEFAULT 0, date_played INTEGER DEFAULT 0, date_skipped INTEGER DEFAULT 0, date_accessed INTEGER DEFAULT 0, is_alarm INTEGER NOT NULL DEFAULT 0, skip_count_user INTEGER DEFAULT 0, skip_count_recent INTEGER DEFAULT 0, remember_bookmark INTEGER NOT NULL DEFAULT 0, bookmark_time_ms REAL, hidden INTEGER DEFAULT 0, chosen_by_auto_fill INTEGER NOT NULL DEFAULT 0);
CREATE TABLE item_store (item_pid INTEGER PRIMARY KEY, store_item_id INTEGER NOT NULL DEFAULT 0, store_artist_id INTEGER NOT NULL DEFAULT 0, store_composer_id INTEGER NOT NULL DEFAULT 0, store_genre_id INTEGER NOT NULL DEFAULT 0, store_playlist_id INTEGER NOT NULL DEFAULT 0, storefront_id INTEGER NOT NULL DEFAULT 0, purchase_history_id INTEGER NOT NULL DEFAULT 0, purchase_history_token INTEGER NOT NULL DEFAULT 0, purchase_history_redownload_params TEXT, store_saga_id INTEGER NOT NULL DEFAULT 0, match_redownload_params TEXT, sync_id INTEGER NOT NULL DEFAULT 0, home_sharing_id INTEGER NOT NULL DEFAULT 0, is_ota_purchased INTEGER NOT NULL DEFAULT 0, store_kind INTEGER NOT NULL DEFAULT 0, account_id INTEGER NOT NULL DEFAULT 0, key_versions INTEGER NOT NULL DEFAULT 0, key_platform_id INTEGER NOT NULL DEFAULT 0, key_id INTEGER NOT NULL DEFAULT 0, key_id_2 INTEGER NOT NULL DEFAULT 0, date_purchased INTEGER NOT NULL DEFAULT 0, date_released INTEGER NOT NULL DEFAULT 0, external_guid TEXT, feed_url TEXT, artwork_url TEXT, store_xid TEXT, store_flavor TEXT, store_matched_status INTEGER NOT NULL DEFAULT 0, store_redownloaded_status INTEGER NOT NULL DEFAULT 0, store_link_id INTEGER NOT NULL DEFAULT 0);
CREATE TABLE item_video (item_pid INTEGER PRIMARY KEY, video_quality INTEGER NOT NULL DEFAULT 0, is_rental INTEGER NOT NULL DEFAULT 0, has_chapter_data INTEGER NOT NULL DEFAULT 0, season_number INTEGER NOT NULL DEFAULT 0, episode_id TEXT NOT NULL DEFAULT '', network_name TEXT NOT NULL DEFAULT '', extended_content_rating TEXT NOT NULL DEFAULT '', movie_info TEXT NOT NULL DEFAULT '');
CREATE TABLE item_artist (item_artist_pid INTEGER PRIMARY KEY, item_artist TEXT NOT NULL DEFAULT '', sort_item_artist TEXT, series_name TEXT NOT NULL DEFAULT '', sort_series_name TEXT, representative_item_pid INTEGER NOT NULL DEFAULT 0, grouping_key BLOB, cloud_status INTEGER NOT NULL DEFAULT 0, keep_local INTEGER NOT NULL DEFAULT 0, artist_artwork_cache_id TEXT NOT NULL DEFAULT '');
CREATE TABLE album (album_pid INTEGER PRIMARY KEY, album TEXT NOT NULL DEFAULT '', sort_album TEXT, album_artist_pid INTEGER NOT NULL DEFAULT 0, representative_item_pid INTEGER NOT NULL DEFAULT 0, grouping_key BLOB, cloud_status INTEGER NOT NULL DEFAULT 0, user_rating INTEGER NOT NULL DEFAULT 0, all_compilations INTEGER NOT NULL DEFAULT 0, feed_url TEXT, season_number INTEGER NOT NULL DEFAULT 0, album_year INTEGER NOT NULL DEFAULT 0, keep_local INTEGER NOT NULL DEFAULT 0);
CREATE TABLE album_artist (album_artist_pid INTEGER PRIMARY KEY, album_artist TEXT NOT NULL DEFAULT '', sort_album_artist TEXT, grouping_key BLOB, cloud_status INTEGER NOT NULL DEFAULT 0, artwork_cache_id INTEGER NOT NULL DEFAULT 0, representative_item_pid INTEGER NOT NULL DEFAULT 0, keep_local INTEGER NOT NULL DEFAULT 0, artist_artwork_cache_id TEXT NOT NULL DEFAULT '');
CREATE TABLE composer (composer_pid INTEGER PRIMARY KEY, composer TEXT NOT NULL DEFAULT '', sort_composer TEXT, grouping_key BLOB, cloud_status INTEGER NOT NULL DEFAULT 0, artwork_cache_id INTEGER NOT NULL DEFAULT 0, representative_item_pid INTEGER NOT NULL DEFAULT 0, keep_local INTEGER NOT NULL DEFAULT 0);
CREATE TABLE genre (genre_id INTEGER PRIMARY KEY, genre TEXT NOT NULL DEFAULT '', grouping_key BLOB, cloud_status INTEGER NOT NULL DEFAULT 0, representative_item_pid INTEGER NOT NULL DEFAULT 0, keep_local INTEGER NOT NULL DEFAULT 0);
CREATE TABLE base_location (base_location_id INTEGER PRIMARY KEY, path TEXT NOT NULL);
CREATE TABLE location_kind (location_kind_id INTEGER PRIMARY KEY, kind TEXT NOT NULL DEFAULT '');
CREATE TABLE container (container_pid INTEGER PRIMARY KEY, distinguished_kind INTEGER NOT NULL DEFAULT 0, date_created INTEGER NOT NULL DEFAULT 0, date_modified INTEGER NOT NULL DEFAULT 0, name TEXT NOT NULL DEFAULT '', name_order INTEGER NOT NULL DEFAULT 0, parent_pid INTEGER NOT NULL DEFAULT 0, contained_media_type INTEGER NOT NULL DEFAULT 0, workout_template_id INTEGER NOT NULL DEFAULT 0, is_hidden INTEGER NOT NULL DEFAULT 0, is_ignorable_itunes_playlist INTEGER DEFAULT 0, description TEXT, smart_evaluation_order INTEGER NOT NULL DEFAULT 0, smart_is_folder INTEGER NOT NULL DEFAULT 0, smart_is_dynamic INTEGER NOT NULL DEFAULT 0, smart_is_filtered INTEGER NOT NULL DEFAULT 0, smart_criteria BLOB, play_order INTEGER NOT NULL DEFAULT 0, store_cloud_id INTEGER NOT NULL DEFAULT 0, has_cloud_play_order INTEGER NOT NULL DEFAULT 0, keep_local INTEGER NOT NULL DEFAULT 0);
CREATE TABLE container_item (container_item_pid INTEGER PRIMARY KEY, container_pid INTEGER NOT NULL DEFAULT 0, item_pid INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL DEFAULT 0);
CREATE TABLE container_item_media_type (container_pid INTEGER NOT NULL, media_type INTEGER NOT NULL, count INTEGER NOT NULL DEFAULT 0, UNIQUE(container_pid, media_type));
CREATE TABLE db_info (db_pid INTEGER PRIMARY KEY, primary_container_pid INTEGER, media_folder_url TEXT, audio_language INTEGER, subtitle_language INTEGER, genius_cuid TEXT, bib BLOB, rib BLOB);
CREATE TABLE entity_revision (revision INTEGER PRIMARY KEY, entity_pid INTEGER NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, class INTEGER NOT NULL DEFAULT 0, revision_type INTEGER NOT NULL DEFAULT 0, UNIQUE(entity_pid, revision_type));
CREATE TABLE sort_map (name TEXT NOT NULL UNIQUE, name_order INTEGER UNIQUE, name_section INTEGER, sort_key BLOB NOT NULL DEFAULT x'');
CREATE TABLE lyrics (item_pid INTEGER PRIMARY KEY, checksum INTEGER NOT NULL DEFAULT 0, lyrics TEXT NOT NULL DEFAULT '');
CREATE TABLE artwork (artwork_token TEXT NOT NULL DEFAULT '', artwork_source_type INTEGER NOT NULL DEFAULT 0, relative_path TEXT NOT NULL DEFAULT '', artwork_type INTEGER NOT NULL DEFAULT 0, UNIQUE (artwork_token, artwork_source_type));
CREATE TABLE artwork_token (artwork_token TEXT NOT NULL DEFAULT '', artwork_source_type INTEGER NOT NULL DEFAULT 0, artwork_type INTEGER NOT NULL DEFAULT 0, entity_pid INTEGER NOT NULL DEFAULT 0, entity_type INTEGER NOT NULL DEFAULT 0, UNIQUE (artwork_source_type, artwork_type, entity_pid, entity_type));
CREATE TABLE best_artwork_token (entity_pid INTEGER NOT NULL DEFAULT 0, entity_type INTEGER NOT NULL DEFAULT 0, artwork_type INTEGER NOT NULL DEFAULT 0, available_artwork_token TEXT NOT NULL DEFAULT '', fetchable_artwork_token TEXT NOT NULL DEFAULT '', fetchable_artwork_source_type INTEGER NOT NULL DEFAULT 0, UNIQUE (entity_pid, entity_type, artwork_type));
CREATE INDEX ItemAlbum ON item (album_order, album_pid, disc_number, track_number);
CREATE INDEX ContainerItemContainer ON container_item (container_pid, position);
)";

const char* const kIos15Schema = R"(
CREATE TABLE _MLDatabaseProperties (key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE item (item_pid INTEGER PRIMARY KEY, media_type INTEGER NOT NULL DEFAULT 0, title_order INTEGER NOT NULL DEFAULT 0, title_order_section INTEGER NOT NULL DEFAULT 0, item_artist_pid INTEGER NOT NULL DEFAULT 0, item_artist_order INTEGER NOT NULL DEFAULT 0, item_artist_order_section INTEGER NOT NULL DEFAULT 0, series_name_order INTEGER NOT NULL DEFAULT 0, series_name_order_section INTEGER NOT NULL DEFAULT 0, album_pid INTEGER NOT NULL DEFAULT 0, album_order INTEGER NOT NULL DEFAULT 0, album_order_section INTEGER NOT NULL DEFAULT 0, album_artist_pid INTEGER NOT NULL DEFAULT 0, album_artist_order INTEGER NOT NULL DEFAULT 0, album_artist_order_section INTEGER NOT NULL DEFAULT 0, composer_pid INTEGER NOT NULL DEFAULT 0, composer_order INTEGER NOT NULL DEFAULT 0, composer_order_section INTEGER NOT NULL DEFAULT 0, genre_id INTEGER NOT NULL DEFAULT 0, genre_order INTEGER NOT NULL DEFAULT 0, genre_order_section INTEGER NOT NULL DEFAULT 0, disc_number INTEGER NOT NULL DEFAULT 0, track_number INTEGER NOT NULL DEFAULT 0, episode_sort_id INTEGER NOT NULL DEFAULT 0, base_location_id INTEGER NOT NULL DEFAULT 0, remote_location_id INTEGER NOT NULL DEFAULT 0, exclude_from_shuffle INTEGER NOT NULL DEFAULT 0, keep_local INTEGER NOT NULL DEFAULT 0, keep_local_status INTEGER NOT NULL DEFAULT 0, keep_local_status_reason INTEGER NOT NULL DEFAULT 0, keep_local_constraints INTEGER NOT NULL DEFAULT 0, in_my_library INTEGER NOT NULL DEFAULT 0, is_compilation INTEGER NOT NULL DEFAULT 0, date_added INTEGER NOT NULL DEFAULT 0, show_composer INTEGER NOT NULL DEFAULT 0, is_music_show INTEGER NOT NULL DEFAULT 0, date_downloaded INTEGER NOT NULL DEFAULT 0, download_source_container_pid INTEGER NOT NULL DEFAULT 0);
CREATE TABLE item_extra (item_pid INTEGER PRIMARY KEY, title TEXT NOT NULL DEFAULT '', sort_title TEXT, disc_count INTEGER NOT NULL DEFAULT 0, track_count INTEGER NOT NULL DEFAULT 0, total_time_ms REAL NOT NULL DEFAULT 0, year INTEGER NOT NULL DEFAULT 0, location TEXT NOT NULL DEFAULT '', file_size INTEGER NOT NULL DEFAULT 0, integrity BLOB, is_audible_audio_book INTEGER NOT NULL DEFAULT 0, date_modified INTEGER NOT NULL DEFAULT 0, media_kind INTEGER NOT NULL DEFAULT 0, content_rating INTEGER NOT NULL DEFAULT 0, content_rating_level INTEGER NOT NULL DEFAULT 0, is_user_disabled INTEGER NOT NULL DEFAULT 0, bpm INTEGER NOT NULL DEFAULT 0, genius_id INTEGER NOT NULL DEFAULT 0, comment TEXT, grouping TEXT, description TEXT, description_long TEXT, collection_description TEXT, copyright TEXT, pending_genius_checksum INTEGER NOT NULL DEFAULT 0, category_id INTEGER NOT NULL DEFAULT 0, location_kind_id INTEGER NOT NULL DEFAULT 0, version TEXT NOT NULL DEFAULT '', display_version TEXT NOT NULL DEFAULT '', classical_work TEXT NOT NULL DEFAULT '', classical_movement TEXT NOT NULL DEFAULT '', classical_movement_count INTEGER NOT NULL DEFAULT 0, classical_movement_number INTEGER NOT NULL DEFAULT 0, is_preorder INTEGER NOT NULL DEFAULT 0);
CREATE TABLE item_playback (item_pid INTEGER PRIMARY KEY, audio_format INTEGER NOT NULL DEFAULT 0, bit_rate INTEGER NOT NULL DEFAULT 0, codec_type INTEGER NOT NULL DEFAULT 0, codec_subtype INTEGER NOT NULL DEFAULT 0, data_kind INTEGER NOT NULL DEFAULT 0, data_url TEXT, duration INTEGER NOT NULL DEFAULT 0, eq_preset TEXT, format TEXT, gapless_heuristic_info INTEGER NOT NULL DEFAULT 0, gapless_encoding_delay INTEGER NOT NULL DEFAULT 0, gapless_encoding_drain INTEGER NOT NULL DEFAULT 0, gapless_last_frame_resynch INTEGER NOT NULL DEFAULT 0, has_video INTEGER NOT NULL DEFAULT 0, relative_volume INTEGER, sample_rate REAL NOT NULL DEFAULT 0, start_time_ms REAL NOT NULL DEFAULT 0, stop_time_ms REAL NOT NULL DEFAULT 0, volume_normalization_energy INTEGER NOT NULL DEFAULT 0, progression_direction INTEGER NOT NULL DEFAULT 0);
CREATE TABLE item_stats (item_pid INTEGER PRIMARY KEY, user_rating INTEGER NOT NULL DEFAULT 0, needs_restore INTEGER NOT NULL DEFAULT 0, download_identifier TEXT, play_count_user INTEGER NOT NULL DEFAULT 0, play_count_recent INTEGER NOT NULL DEFAULT 0, has_been_played INTEGER NOT NULL DEFAULT 0, date_played INTEGER NOT NULL DEFAULT 0, date_skipped INTEGER NOT NULL DEFAULT 0, date_accessed INTEGER NOT NULL DEFAULT 0, is_alarm INTEGER NOT NULL DEFAULT 0, skip_count_user INTEGER NOT NULL DEFAULT 0, skip_count_recent INTEGER NOT NULL DEFAULT 0, remember_bookmark INTEGER NOT NULL DEFAULT 0, bookmark_time_ms REAL NOT NULL DEFAULT 0, hidden INTEGER NOT NULL DEFAULT 0, chosen_by_auto_fill INTEGER NOT NULL DEFAULT 0, liked_state INTEGER NOT NULL DEFAULT 0, liked_state_changed INTEGER NOT NULL DEFAULT 0, user_rating_is_derived INTEGER NOT NULL DEFAULT 0, liked_state_changed_date INTEGER NOT NULL DEFAULT 0);
CREATE TABLE item_store (item_pid INTEGER PRIMARY KEY, store_item_id INTEGER NOT NULL DEFAULT 0, store_composer_id INTEGER NOT NULL DEFAULT 0, store_genre_id INTEGER NOT NULL DEFAULT 0, store_playlist_id INTEGER NOT NULL DEFAULT 0, storefront_id INTEGER NOT NULL DEFAULT 0, purchase_history_id INTEGER NOT NULL DEFAULT 0, purchase_history_token INTEGER NOT NULL DEFAULT 0, purchase_history_redownload_params TEXT, store_saga_id INTEGER NOT NULL DEFAULT 0, match_redownload_params TEXT, cloud_status INTEGER NOT NULL DEFAULT 0, sync_id INTEGER NOT NULL DEFAULT 0, home_sharing_id INTEGER NOT NULL DEFAULT 0, is_ota_purchased INTEGER NOT NULL DEFAULT 0, store_kind INTEGER NOT NULL DEFAULT 0, account_id INTEGER NOT NULL DEFAULT 0, downloader_account_id INTEGER NOT NULL DEFAULT 0, family_account_id INTEGER NOT NULL DEFAULT 0, is_protected INTEGER NOT NULL DEFAULT 0, key_versions INTEGER NOT NULL DEFAULT 0, key_platform_id INTEGER NOT NULL DEFAULT 0, key_id INTEGER NOT NULL DEFAULT 0, key_id_2 INTEGER NOT NULL DEFAULT 0, date_purchased INTEGER NOT NULL DEFAULT 0, date_released INTEGER NOT NULL DEFAULT 0, external_guid TEXT, feed_url TEXT, artwork_url TEXT, store_xid TEXT, store_flavor TEXT, store_matched_status INTEGER NOT NULL DEFAULT 0, store_redownloaded_status INTEGER NOT NULL DEFAULT 0, extras_url TEXT NOT NULL DEFAULT '', vpp_is_licensed INTEGER NOT NULL DEFAULT 0, vpp_org_id INTEGER NOT NULL DEFAULT 0, vpp_org_name TEXT NOT NULL DEFAULT '', sync_redownload_params TEXT NOT NULL DEFAULT '', needs_reporting INTEGER NOT NULL DEFAULT 0, subscription_store_item_id INTEGER NOT NULL DEFAULT 0, playback_endpoint_type INTEGER NOT NULL DEFAULT 0, is_mastered_for_itunes INTEGER NOT NULL DEFAULT 0, cloud_asset_available INTEGER NOT NULL DEFAULT 0, is_subscription INTEGER NOT NULL DEFAULT 0, sync_in_my_library INTEGER NOT NULL DEFAULT 0, cloud_in_my_library INTEGER NOT NULL DEFAULT 0, cloud_album_id TEXT NOT NULL DEFAULT '', cloud_universal_library_id TEXT NOT NULL DEFAULT '');
CREATE TABLE item_video (item_pid INTEGER PRIMARY KEY, video_quality INTEGER NOT NULL DEFAULT 0, is_rental INTEGER NOT NULL DEFAULT 0, has_chapter_data INTEGER NOT NULL DEFAULT 0, season_number INTEGER NOT NULL DEFAULT 0, episode_id TEXT NOT NULL DEFAULT '', network_name TEXT NOT NULL DEFAULT '', extended_content_rating TEXT NOT NULL DEFAULT '', movie_info TEXT NOT NULL DEFAULT '', has_hls INTEGER NOT NULL DEFAULT 0, hls_playlist_url TEXT NOT NULL DEFAULT '');
CREATE TABLE item_artist (item_artist_pid INTEGER PRIMARY KEY, item_artist TEXT NOT NULL DEFAULT '', sort_item_artist TEXT, series_name TEXT NOT NULL DEFAULT '', sort_series_name TEXT, grouping_key BLOB, cloud_status INTEGER NOT NULL DEFAULT 0, store_id INTEGER NOT NULL DEFAULT 0, representative_item_pid INTEGER NOT NULL DEFAULT 0, keep_local INTEGER NOT NULL DEFAULT 0, keep_local_status INTEGER NOT NULL DEFAULT 0, app_data BLOB, sync_id INTEGER NOT NULL DEFAULT 0, classical_experience_available INTEGER NOT NULL DEFAULT 0);
CREATE TABLE album (album_pid INTEGER PRIMARY KEY, album TEXT NOT NULL DEFAULT '', sort_album TEXT, album_artist_pid INTEGER NOT NULL DEFAULT 0, representative_item_pid INTEGER NOT NULL DEFAULT 0, grouping_key BLOB, cloud_status INTEGER NOT NULL DEFAULT 0, user_rating INTEGER NOT NULL DEFAULT 0, liked_state INTEGER NOT NULL DEFAULT 0, all_compilations INTEGER NOT NULL DEFAULT 0, feed_url TEXT, season_number INTEGER NOT NULL DEFAULT 0, album_year INTEGER NOT NULL DEFAULT 0, keep_local INTEGER NOT NULL DEFAULT 0, keep_local_status INTEGER NOT NULL DEFAULT 0, app_data BLOB, contains_classical_work INTEGER NOT NULL DEFAULT 0, date_played_local INTEGER NOT NULL DEFAULT 0, sync_id INTEGER NOT NULL DEFAULT 0, store_id INTEGER NOT NULL DEFAULT 0, cloud_library_id TEXT NOT NULL DEFAULT '');
CREATE TABLE album_artist (album_artist_pid INTEGER PRIMARY KEY, album_artist TEXT NOT NULL DEFAULT '', sort_album_artist TEXT, grouping_key BLOB, cloud_status INTEGER NOT NULL DEFAULT 0, store_id INTEGER NOT NULL DEFAULT 0, representative_item_pid INTEGER NOT NULL DEFAULT 0, keep_local INTEGER NOT NULL DEFAULT 0, keep_local_status INTEGER NOT NULL DEFAULT 0, app_data BLOB, sync_id INTEGER NOT NULL DEFAULT 0, cloud_universal_library_id TEXT NOT NULL DEFAULT '', liked_state INTEGER NOT NULL DEFAULT 0, sort_order INTEGER NOT NULL DEFAULT 0, name_order INTEGER NOT NULL DEFAULT 0);
CREATE TABLE composer (composer_pid INTEGER PRIMARY KEY, composer TEXT NOT NULL DEFAULT '', sort_composer TEXT, grouping_key BLOB, cloud_status INTEGER NOT NULL DEFAULT 0, representative_item_pid INTEGER NOT NULL DEFAULT 0, keep_local INTEGER NOT NULL DEFAULT 0, keep_local_status INTEGER NOT NULL DEFAULT 0, sync_id INTEGER NOT NULL DEFAULT 0);
CREATE TABLE genre (genre_id INTEGER PRIMARY KEY, genre TEXT NOT NULL DEFAULT '', grouping_key BLOB, cloud_status INTEGER NOT NULL DEFAULT 0, representative_item_pid INTEGER NOT NULL DEFAULT 0, keep_local INTEGER NOT NULL DEFAULT 0, keep_local_status INTEGER NOT NULL DEFAULT 0, sync_id INTEGER NOT NULL DEFAULT 0);
CREATE TABLE base_location (base_location_id INTEGER PRIMARY KEY, path TEXT NOT NULL);
CREATE TABLE container (container_pid INTEGER PRIMARY KEY, distinguished_kind INTEGER NOT NULL DEFAULT 0, date_created INTEGER NOT NULL DEFAULT 0, date_modified INTEGER NOT NULL DEFAULT 0, date_played INTEGER NOT NULL DEFAULT 0, name TEXT NOT NULL DEFAULT '', name_order INTEGER NOT NULL DEFAULT 0, is_owner INTEGER NOT NULL DEFAULT 1, is_editable INTEGER NOT NULL DEFAULT 0, parent_pid INTEGER NOT NULL DEFAULT 0, contained_media_type INTEGER NOT NULL DEFAULT 0, workout_template_id INTEGER NOT NULL DEFAULT 0, is_hidden INTEGER NOT NULL DEFAULT 0, is_ignorable_itunes_playlist INTEGER NOT NULL DEFAULT 0, description TEXT, play_count_user INTEGER NOT NULL DEFAULT 0, liked_state INTEGER NOT NULL DEFAULT 0, smart_evaluation_order INTEGER NOT NULL DEFAULT 0, smart_is_folder INTEGER NOT NULL DEFAULT 0, smart_is_dynamic INTEGER NOT NULL DEFAULT 0, smart_is_filtered INTEGER NOT NULL DEFAULT 0, smart_is_genius INTEGER NOT NULL DEFAULT 0, smart_criteria BLOB, play_order INTEGER NOT NULL DEFAULT 0, is_reversed INTEGER NOT NULL DEFAULT 0, filepath TEXT NOT NULL DEFAULT '', store_cloud_id INTEGER NOT NULL DEFAULT 0, cloud_global_id TEXT NOT NULL DEFAULT '', keep_local INTEGER NOT NULL DEFAULT 0, sync_id INTEGER NOT NULL DEFAULT 0, date_downloaded INTEGER NOT NULL DEFAULT 0, traits INTEGER NOT NULL DEFAULT 0, cover_artwork_recipe TEXT NOT NULL DEFAULT '');
CREATE TABLE container_item (container_item_pid INTEGER PRIMARY KEY, container_pid INTEGER NOT NULL DEFAULT 0, item_pid INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL DEFAULT 0, uuid TEXT NOT NULL DEFAULT '', position_uuid TEXT NOT NULL DEFAULT '', occurrence_id TEXT NOT NULL DEFAULT '');
CREATE TABLE container_item_media_type (container_pid INTEGER PRIMARY KEY, media_type INTEGER NOT NULL DEFAULT 0, count INTEGER NOT NULL DEFAULT 0);
CREATE TABLE db_info (db_pid INTEGER PRIMARY KEY, primary_container_pid INTEGER, media_folder_url TEXT, audio_language INTEGER, subtitle_language INTEGER, genius_cuid TEXT, bib BLOB, rib BLOB);
CREATE TABLE entity_revision (revision INTEGER PRIMARY KEY, entity_pid INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0, class INTEGER NOT NULL DEFAULT 0, revision_type INTEGER NOT NULL DEFAULT 0, UNIQUE (entity_pid, class, revision_type));
CREATE TABLE sort_map (name TEXT NOT NULL UNIQUE, name_order INTEGER UNIQUE, name_section INTEGER, sort_key BLOB NOT NULL DEFAULT x'');
CREATE TABLE lyrics (item_pid INTEGER PRIMARY KEY, checksum INTEGER NOT NULL DEFAULT 0, pending_checksum INTEGER NOT NULL DEFAULT 0, lyrics TEXT NOT NULL DEFAULT '', store_lyrics_available INTEGER NOT NULL DEFAULT 0);
CREATE TABLE artwork (artwork_token TEXT NOT NULL DEFAULT '', artwork_source_type INTEGER NOT NULL DEFAULT 0, relative_path TEXT NOT NULL DEFAULT '', artwork_type INTEGER NOT NULL DEFAULT 0, interest_data BLOB, UNIQUE (artwork_token, artwork_source_type));
CREATE TABLE artwork_token (artwork_token TEXT NOT NULL DEFAULT '', artwork_source_type INTEGER NOT NULL DEFAULT 0, artwork_type INTEGER NOT NULL DEFAULT 0, entity_pid INTEGER NOT NULL DEFAULT 0, entity_type INTEGER NOT NULL DEFAULT 0, UNIQUE (artwork_source_type, artwork_type, entity_pid, entity_type));
CREATE TABLE best_artwork_token (entity_pid INTEGER NOT NULL DEFAULT 0, entity_type INTEGER NOT NULL DEFAULT 0, artwork_type INTEGER NOT NULL DEFAULT 0, available_artwork_token TEXT NOT NULL DEFAULT '', fetchable_artwork_token TEXT NOT NULL DEFAULT '', fetchable_artwork_source_type INTEGER NOT NULL DEFAULT 0, UNIQUE (entity_pid, entity_type, artwork_type));
CREATE INDEX ItemAlbum ON item (album_order ASC, album_pid ASC, disc_number ASC, track_number ASC);
CREATE INDEX ContainerItemContainer ON container_item (container_pid, position);
CREATE INDEX ContainerItemItem ON container_item (item_pid);
)";

// The 5-6 layout keeps a list's items in a virtual table that only the device's own module can
// read: the schema names it, and a reader must pass it by.
const char* const kIos6VirtualTable =
    "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES ('table', 'item_to_container', "
    "'item_to_container', 0, 'CREATE VIRTUAL TABLE item_to_container USING ML3ContainerItemToContainer "
    "(item_pid INTEGER NOT NULL DEFAULT 0, container_pid INTEGER NOT NULL DEFAULT 0, physical_order INTEGER "
    "NOT NULL DEFAULT 0, shuffle_order INTEGER NOT NULL DEFAULT 0)')";

using Value = std::variant<std::nullptr_t, qint64, double, QString, QByteArray>;

// One connection; statements are prepared once and kept, as a library of 100,000 songs makes
// half a million rows.
class Writer {
public:
    explicit Writer(const QString& path) {
        if (sqlite3_open(QFile::encodeName(path).constData(), &db_) != SQLITE_OK) {
            sqlite3_close(db_);
            throw std::runtime_error("cannot create the music library");
        }
    }
    ~Writer() {
        for (sqlite3_stmt* st : statements_)
            sqlite3_finalize(st);
        sqlite3_close(db_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void script(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string why = error ? error : "unknown error";
            sqlite3_free(error);
            throw std::runtime_error("music library: " + why);
        }
    }
    void run(const char* sql, std::initializer_list<Value> values) {
        sqlite3_stmt*& st = statements_[sql];
        if (!st && sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("music library: ") + sqlite3_errmsg(db_));
        int i = 1;
        for (const Value& v : values) {
            if (const auto* n = std::get_if<qint64>(&v)) {
                sqlite3_bind_int64(st, i, *n);
            } else if (const auto* r = std::get_if<double>(&v)) {
                sqlite3_bind_double(st, i, *r);
            } else if (const auto* t = std::get_if<QString>(&v)) {
                const QByteArray utf8 = t->toUtf8();
                sqlite3_bind_text(st, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            } else if (const auto* b = std::get_if<QByteArray>(&v)) {
                sqlite3_bind_blob(st, i, b->constData(), int(b->size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(st, i);
            }
            ++i;
        }
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("music library: ") + sqlite3_errmsg(db_));
    }

private:
    sqlite3* db_ = nullptr;
    QHash<const char*, sqlite3_stmt*> statements_;
};

// Names of one kind, each with its key.
class Names {
public:
    Names(uint64_t salt, const char* insert) : salt_(salt), insert_(insert) {}
    qint64 keyOf(Writer& w, const QString& name) {
        if (name.isEmpty())
            return 0;
        auto it = keys_.constFind(name);
        if (it != keys_.constEnd())
            return *it;
        const qint64 key = persistentId(salt_, uint64_t(keys_.size()));
        keys_.insert(name, key);
        w.run(insert_, {key, name});
        return key;
    }

private:
    uint64_t salt_;
    const char* insert_;
    QHash<QString, qint64> keys_;
};

class LibraryWriter {
public:
    LibraryWriter(Writer& w, const MediaLibrarySample& sample, MediaLayout layout)
        : w_(w), sample_(sample), layout_(layout),
          artists_(
              11,
              "INSERT INTO item_artist (item_artist_pid, item_artist, sort_item_artist) VALUES (?1, ?2, ?2)"),
          albums_(12, "INSERT INTO album (album_pid, album, sort_album) VALUES (?1, ?2, ?2)"),
          albumArtists_(13, "INSERT INTO album_artist (album_artist_pid, album_artist, sort_album_artist) "
                            "VALUES (?1, ?2, ?2)"),
          composers_(14, "INSERT INTO composer (composer_pid, composer, sort_composer) VALUES (?1, ?2, ?2)"),
          genres_(15, "INSERT INTO genre (genre_id, genre) VALUES (?1, ?2)") {}

    void schema() {
        w_.script(layout_ == MediaLayout::Ios6   ? kIos6Schema
                  : layout_ == MediaLayout::Ios9 ? kIos9Schema
                                                 : kIos15Schema);
        if (layout_ == MediaLayout::Ios6)
            w_.script((std::string("PRAGMA writable_schema=ON; ") + kIos6VirtualTable +
                       "; PRAGMA writable_schema=OFF;")
                          .c_str());
        w_.run("INSERT INTO _MLDatabaseProperties (key, value) VALUES ('MLSyncClientSyncAnchor', '1')", {});
        w_.run("INSERT INTO db_info (db_pid, primary_container_pid) VALUES (?1, ?2)",
               {persistentId(99, 0), sample_.libraryPid});
        if (layout_ != MediaLayout::Ios15) {
            for (const auto& [id, kind] : {std::pair{qint64(1), "MPEG audio file"},
                                           {qint64(2), "AAC audio file"},
                                           {qint64(3), "MPEG-4 video file"}})
                w_.run("INSERT INTO location_kind VALUES (?1, ?2)", {id, QString::fromLatin1(kind)});
        }
    }

    // Items, names and lists of the main file (journal = false) or of the journal.
    void part(bool journal) {
        for (const MediaItem& item : sample_.items)
            if (item.journalOnly == journal)
                writeItem(item);
        if (!journal && layout_ != MediaLayout::Ios6)
            writeArtwork();
        if (!journal) {
            writeContainer(sample_.libraryPid, QStringLiteral("iPod touch"), 0,
                           layout_ == MediaLayout::Ios9 ? 0 : 1, 0, 0);
            writeSpecialLists();
        }
        for (const MediaPlaylist& list : sample_.playlists)
            if (list.journalOnly == journal) {
                writeContainer(list.pid, list.name, 0, 0, 0, 0);
                writeMembers(list.pid, list.items);
            }
        if (layout_ == MediaLayout::Ios6)
            writeMembers(sample_.libraryPid, libraryItems(journal));
        if (journal) {
            for (const MediaItem& item : sample_.items) {
                if (item.deletedInJournal)
                    for (const char* table : {"DELETE FROM item WHERE item_pid = ?1",
                                              "DELETE FROM item_extra WHERE item_pid = ?1",
                                              "DELETE FROM item_stats WHERE item_pid = ?1"})
                        w_.run(table, {item.pid});
                if (!item.journalTitle.isEmpty())
                    w_.run("UPDATE item_extra SET title = ?2, sort_title = ?2 WHERE item_pid = ?1",
                           {item.pid, item.journalTitle});
            }
        }
    }

private:
    // Each token's link to its item or album and its picture, and the device's own pick of the
    // picture an entity shows (the first by source type whose file it holds).
    void writeArtwork() {
        for (const MediaArtwork& art : sample_.artwork) {
            const qint64 entity = art.entityType == 4 ? albums_.keyOf(w_, art.album) : art.itemPid;
            w_.run("INSERT INTO artwork_token (artwork_token, artwork_source_type, artwork_type, entity_pid, "
                   "entity_type) VALUES (?1, ?2, 1, ?3, ?4)",
                   {art.token, qint64(art.sourceType), entity, qint64(art.entityType)});
            w_.run("INSERT OR IGNORE INTO artwork (artwork_token, artwork_source_type, relative_path, "
                   "artwork_type) "
                   "VALUES (?1, ?2, ?3, 1)",
                   {art.token, qint64(art.sourceType), art.relativePath});
            if (!art.relativePath.isEmpty())
                w_.run("INSERT OR IGNORE INTO best_artwork_token (entity_pid, entity_type, artwork_type, "
                       "available_artwork_token) VALUES (?1, ?2, 1, ?3)",
                       {entity, qint64(art.entityType), art.token});
        }
    }

    qint64 baseId(const QString& path) {
        if (path.isEmpty())
            return 0;
        auto it = bases_.constFind(path);
        if (it != bases_.constEnd())
            return *it;
        // Later layouts number the song folders F00-F49 from 3840 and the cloud and purchase
        // folders 200 and 300; the early ones took keys like any other.
        qint64 id = persistentId(16, uint64_t(bases_.size()));
        if (layout_ != MediaLayout::Ios6) {
            if (path.startsWith(QLatin1String("iTunes_Control/Music/F")))
                id = 3840 + path.mid(22).toLongLong();
            else if (path == QLatin1String("CloudAssets"))
                id = 200;
            else if (path == QLatin1String("Purchases"))
                id = 300;
        }
        bases_.insert(path, id);
        w_.run("INSERT INTO base_location (base_location_id, path) VALUES (?1, ?2)", {id, path});
        return id;
    }

    static qint64 locationKind(const MediaItem& item) {
        if (item.location.endsWith(QLatin1String(".mp3")))
            return 1;
        return item.location.endsWith(QLatin1String(".m4v")) ? 3 : 2;
    }

    void writeItem(const MediaItem& item) {
        const qint64 artist = artists_.keyOf(w_, item.artist);
        const qint64 album = albums_.keyOf(w_, item.album);
        const qint64 albumArtist = albumArtists_.keyOf(w_, item.albumArtist);
        const qint64 composer = composers_.keyOf(w_, item.composer);
        const qint64 genre = genres_.keyOf(w_, item.genre);
        const qint64 base = baseId(item.basePath);
        const qint64 mediaType = item.mediaKind & 0x62 ? 1024 : 8;
        const Value comment = nullable(item.comment), grouping = nullable(item.grouping),
                    eq = nullable(item.eq);
        if (layout_ == MediaLayout::Ios6) {
            w_.run("INSERT INTO item (item_pid, media_type, item_artist_pid, album_pid, album_artist_pid, "
                   "composer_pid, genre_id, disc_number, track_number, location_kind_id, base_location_id) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                   {item.pid, mediaType, artist, album, albumArtist, composer, genre, qint64(item.disc),
                    qint64(item.track), locationKind(item), base});
            w_.run("INSERT INTO item_extra (item_pid, title, sort_title, location, file_size, total_time_ms, "
                   "year, media_kind, comment, grouping, eq_preset, date_created, date_modified) VALUES (?1, "
                   "?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)",
                   {item.pid, item.title, item.location, item.fileSize, item.durationMs, qint64(item.year),
                    qint64(item.mediaKind), comment, grouping, eq, item.added});
        } else if (layout_ == MediaLayout::Ios9) {
            w_.run("INSERT INTO item (item_pid, media_type, item_artist_pid, album_pid, album_artist_pid, "
                   "composer_pid, genre_id, disc_number, track_number, base_location_id, remote_location_id, "
                   "in_my_library) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 1)",
                   {item.pid, mediaType, artist, album, albumArtist, composer, genre, qint64(item.disc),
                    qint64(item.track), base, remote(item)});
            w_.run("INSERT INTO item_extra (item_pid, title, sort_title, location, file_size, total_time_ms, "
                   "year, media_kind, comment, grouping, location_kind_id, date_created, date_modified) "
                   "VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)",
                   {item.pid, item.title, item.location, item.fileSize, item.durationMs, qint64(item.year),
                    qint64(item.mediaKind), comment, grouping, locationKind(item), item.added});
        } else {
            // The newest layouts keep the date added in item, counted from 1970.
            w_.run("INSERT INTO item (item_pid, media_type, item_artist_pid, album_pid, album_artist_pid, "
                   "composer_pid, genre_id, disc_number, track_number, base_location_id, remote_location_id, "
                   "in_my_library, date_added) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 1, ?12)",
                   {item.pid, mediaType, artist, album, albumArtist, composer, genre, qint64(item.disc),
                    qint64(item.track), base, remote(item), item.added + kSeconds1970To2001});
            w_.run("INSERT INTO item_extra (item_pid, title, sort_title, location, file_size, total_time_ms, "
                   "year, media_kind, comment, grouping, location_kind_id, date_modified) VALUES (?1, ?2, "
                   "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                   {item.pid, item.title, item.location, item.fileSize, item.durationMs, qint64(item.year),
                    qint64(item.mediaKind), comment, grouping, locationKind(item), item.added});
        }
        w_.run("INSERT INTO item_stats (item_pid, user_rating, play_count_user, skip_count_user, "
               "date_played, has_been_played) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
               {item.pid, qint64(item.rating), qint64(item.plays), qint64(item.skips), item.played,
                qint64(item.played != 0)});
        if (layout_ == MediaLayout::Ios6)
            return;
        w_.run("INSERT INTO item_playback (item_pid, eq_preset, audio_format, sample_rate, duration) VALUES "
               "(?1, ?2, 301, 44100.0, ?3)",
               {item.pid, eq, qint64(item.durationMs)});
        w_.run("INSERT INTO item_store (item_pid, sync_id, store_saga_id) VALUES (?1, ?2, ?3)",
               {item.pid, item.onDevice() ? item.pid : qint64(0),
                qint64(item.onDevice() ? 0 : 700000 + item.track)});
    }

    // Where a copy of an item that is not on the device would come from: the cloud.
    static qint64 remote(const MediaItem& item) { return item.onDevice() ? 0 : 200; }

    static Value nullable(const QString& text) { return text.isEmpty() ? Value(nullptr) : Value(text); }

    void writeContainer(qint64 pid, const QString& name, qint64 kind, qint64 hidden, qint64 folder,
                        qint64 parent) {
        w_.run("INSERT INTO container (container_pid, name, distinguished_kind, is_hidden, smart_is_folder, "
               "parent_pid) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
               {pid, name, kind, hidden, folder, parent});
    }

    // Lists the device keeps for itself, hidden ones and folders (one of them its own parent's
    // parent), none of them a user playlist; each holds the first item.
    void writeSpecialLists() {
        const qint64 folderA = persistentId(21, 1), folderB = persistentId(21, 2);
        writeContainer(persistentId(21, 3), QStringLiteral("Purchased"), 20, 0, 0, 0);
        writeContainer(persistentId(21, 4), QStringLiteral("Genius"), 0, 1, 0, 0);
        writeContainer(folderA, QStringLiteral("Folder A"), 0, 0, 1, folderB);
        writeContainer(folderB, QStringLiteral("Folder B"), 0, 0, 1, folderA);
        if (!sample_.items.isEmpty())
            for (qint64 list : {persistentId(21, 3), persistentId(21, 4), folderA})
                writeMembers(list, {sample_.items.first().pid});
    }

    QVector<qint64> libraryItems(bool journal) const {
        QVector<qint64> items;
        for (const MediaItem& item : sample_.items)
            if (!item.journalOnly || journal)
                items.append(item.pid);
        return items;
    }

    void writeMembers(qint64 list, const QVector<qint64>& items) {
        if (layout_ == MediaLayout::Ios6) {
            QByteArray packed;
            for (qint64 pid : items)
                for (int b = 0; b < 8; ++b)
                    packed.append(char(quint64(pid) >> (8 * b)));
            w_.run("INSERT OR REPLACE INTO container_items (container_pid, item_pid_data) VALUES (?1, ?2)",
                   {list, packed});
            return;
        }
        // Rows go in back to front, so that only the positions give the order.
        for (qsizetype i = items.size() - 1; i >= 0; --i)
            w_.run("INSERT INTO container_item (container_item_pid, container_pid, item_pid, position) "
                   "VALUES (?1, ?2, ?3, ?4)",
                   {persistentId(31, uint64_t(++members_)), list, items[i], qint64(i * 10)});
    }

    Writer& w_;
    const MediaLibrarySample& sample_;
    MediaLayout layout_;
    Names artists_, albums_, albumArtists_, composers_, genres_;
    QHash<QString, qint64> bases_;
    int members_ = 0;
};

// The art of the albums on the device, by turns (see makeMediaLibrarySample).
QVector<MediaArtwork> makeArtwork(const QVector<MediaItem>& items, uint32_t seed) {
    QStringList albums;
    QHash<QString, qint64> lastItem;
    for (const MediaItem& item : items)
        if (item.onDevice() && !item.deletedInJournal && !item.album.isEmpty()) {
            if (!lastItem.contains(item.album))
                albums << item.album;
            lastItem.insert(item.album, item.pid);
        }
    QVector<MediaArtwork> artwork;
    auto add = [&](int entityType, const QString& album, int number, int sourceType, bool png, bool file) {
        MediaArtwork art;
        art.token = QString::number(sourceType == 300 ? 1000 + artwork.size() : 700000 + artwork.size());
        art.entityType = entityType;
        art.album = album;
        art.itemPid = entityType == 0 ? lastItem.value(album) : 0;
        art.sourceType = sourceType;
        if (sourceType == 300) {
            // The device names a picture by the SHA-1 of its token, in a folder of its first two digits.
            const QByteArray hash =
                QCryptographicHash::hash(art.token.toUtf8(), QCryptographicHash::Sha1).toHex();
            art.relativePath = QString::fromLatin1(hash.left(2) + '/' + hash.mid(2));
            art.shown = samplePicture(number, 160, 160, seed);
            if (file)
                art.file = png ? pngBytes(art.shown) : writeJpeg(art.shown, 90);
        }
        artwork.append(art);
    };
    for (int k = 0; k < albums.size(); ++k) {
        const QString& album = albums[k];
        switch (k % 5) {
        case 0:
            add(4, album, 0, 200, false, false); // in the cloud only: no file, no path
            add(4, album, 200 + k, 300, false, true);
            break;
        case 1:
            add(0, album, 200 + k, 300, false, true);
            break;
        case 2:
            break;
        case 3:
            add(4, album, 200 + k, 300, true, true);
            break;
        case 4:
            add(4, album, 200 + k, 300, false, false);
            break;
        }
    }
    return artwork;
}

int mediaKindOf(const QString& location, int i) {
    if (location.endsWith(QLatin1String(".m4v")))
        return 0x20 | 0x01; // music video
    if (i % 19 == 8)
        return 0x04;
    if (i % 29 == 11)
        return 0x08;
    return 0x01;
}

} // namespace

MediaLibrarySample makeMediaLibrarySample(const MusicSampleOptions& options) {
    MediaLibrarySample sample;
    sample.source = makeMusicSample(options);
    sample.libraryPid = persistentId(options.seed, 0xC0);
    QHash<int32_t, qint64> pidOfId;
    const int n = int(sample.source.tracks.size());
    for (int i = 0; i < n; ++i) {
        const SampleTrack& t = sample.source.tracks[i];
        MediaItem m;
        m.pid = persistentId(options.seed, uint64_t(i));
        m.source = i;
        m.title = t.text(Title);
        m.artist = t.text(Artist);
        m.album = t.text(Album);
        m.albumArtist = t.text(AlbumArtist);
        m.genre = t.text(Genre);
        m.composer = t.text(Composer);
        m.comment = t.text(Comment);
        m.grouping = t.text(Grouping);
        m.eq = t.text(EQ);
        m.track = t.trackNumber;
        m.disc = t.disc;
        m.year = t.year;
        m.durationMs = 180000.5 + i * 1000;
        m.fileSize = std::max<qint64>(0, t.fileSize);
        // ":iPod_Control:Music:F07:ABCD7.mp3" -> iTunes_Control/Music/F07 + ABCD7.mp3
        const QStringList parts = t.text(Location).split(u':', Qt::SkipEmptyParts);
        m.basePath = QStringLiteral("iTunes_Control/Music/") + parts.value(2);
        m.location = parts.value(3);
        if (i % 7 == 3)
            m.basePath.clear(); // streamed: no base location, the location the cloud had
        if (i % 13 == 6)
            m.location.clear(); // cloud-only: not downloaded
        if (!m.onDevice())
            m.fileSize = 0;
        m.mediaKind = mediaKindOf(parts.value(3), i);
        m.rating = (i % 6) * 20;
        m.plays = i % 13;
        m.skips = i % 5;
        m.added = 400'000'000 + qint64(i) * 86'400;
        m.played = i % 3 == 0 ? 0 : 600'000'000 + i;
        if (n >= 8) {
            m.journalOnly = i >= n - 3;
            m.deletedInJournal = i == 1;
            if (i == 2)
                m.journalTitle = QStringLiteral("Renamed on the device — ✓");
        }
        pidOfId.insert(t.id, m.pid);
        sample.items.append(m);
    }
    int listNumber = 0;
    for (const SamplePlaylist& p : sample.source.playlists) {
        if (p.master)
            continue;
        MediaPlaylist list;
        list.pid = persistentId(options.seed, 0x1000 + uint64_t(listNumber++));
        list.name = p.name;
        for (int32_t id : p.ids)
            list.items.append(pidOfId.value(id));
        sample.playlists.append(list);
    }
    if (n >= 8) {
        // One entry names an item the library does not hold; one list is only in the journal.
        if (!sample.playlists.isEmpty())
            sample.playlists.first().items.insert(0, persistentId(options.seed, 0xDEAD));
        MediaPlaylist fresh;
        fresh.pid = persistentId(options.seed, 0x2000);
        fresh.name = QStringLiteral("Made on the device ♫");
        fresh.items = {sample.items[n - 1].pid, sample.items[0].pid, sample.items[n - 1].pid};
        fresh.journalOnly = true;
        sample.playlists.append(fresh);
    }
    sample.artwork = makeArtwork(sample.items, options.seed);
    return sample;
}

void writeMediaLibrary(const QString& path, const MediaLibrarySample& sample, MediaLayout layout) {
    QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error("no temporary folder");
    const QString made = work.filePath(QStringLiteral("MediaLibrary.sqlitedb"));
    Writer w(made);
    w.script("PRAGMA page_size=4096; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    LibraryWriter library(w, sample, layout);
    w.script("BEGIN");
    library.schema();
    library.part(false);
    w.script("COMMIT; PRAGMA wal_checkpoint(TRUNCATE); BEGIN");
    library.part(true);
    w.script("COMMIT");
    // The files are taken while the library is open: closing it would fold the journal back in.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile f(made + QLatin1String(suffix));
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read back the music library");
        writeFile(path + QLatin1String(suffix), f.readAll());
    }
}

void writeMediaFiles(const QString& root, const MediaLibrarySample& sample) {
    for (const MediaItem& item : sample.items)
        if (item.onDevice() && !item.deletedInJournal)
            writeFile(root + u'/' + item.basePath + u'/' + item.location,
                      songFileBytes(sample.source.tracks[item.source], 0, item.fileSize));
}

void writeArtworkFiles(const QString& root, const MediaLibrarySample& sample) {
    for (const MediaArtwork& art : sample.artwork)
        if (!art.relativePath.isEmpty() && !art.file.isEmpty())
            writeFile(root + QStringLiteral("/iTunes_Control/iTunes/Artwork/Originals/") + art.relativePath,
                      art.file);
}

} // namespace sampleplayer
