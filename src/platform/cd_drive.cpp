/*
 * Controls an audio CD through ioctl requests on one open device descriptor. CdDrive_Open opens
 * and probes the device, then hands the descriptor to a LinuxCdDrive, which closes it when
 * destroyed. Requests from that object go through Control, and failures come back as false or as
 * NoDisc. Positions are read as block addresses, while Play and Seek turn theirs into minute,
 * second and frame with CdDrive_Msf.
 */
#include "platform/cd_drive.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Frames in the minutes an address can hold (99:59.74).
constexpr int32_t kLastAddressableFrame = 100 * 60 * kCdFramesPerSecond - 1 - CD_MSF_OFFSET;

// Keeps a frame between 0 and 449849, so that adding the 150-frame offset gives at most 449999,
// which is 99:59.74.
int32_t ClampFrame(int32_t frame) { return frame < 0 ? 0 : frame > kLastAddressableFrame ? kLastAddressableFrame : frame; }

class LinuxCdDrive final : public CdDrive {
 public:
  explicit LinuxCdDrive(int fd) : fd_(fd) {}
  ~LinuxCdDrive() override { close(fd_); }
  LinuxCdDrive(const LinuxCdDrive&) = delete;
  LinuxCdDrive& operator=(const LinuxCdDrive&) = delete;

  CdDiscState DiscState() override {
    // A failed request answers -1, so it counts as NoDisc just as an open tray does.
    return Control(CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_DISC_OK ? CdDiscState::Ready : CdDiscState::NoDisc;
  }

  bool ReadTableOfContents(CdTableOfContents* toc) override {
    cdrom_tochdr header{};
    // The range check comes before toc is touched, and it bounds the loop below to at most 100
    // entries.
    if (Control(CDROMREADTOCHDR, &header) < 0 || header.cdth_trk0 < 1 || header.cdth_trk1 < header.cdth_trk0 ||
        header.cdth_trk1 > 99) {
      return false;
    }
    toc->firstTrack = header.cdth_trk0;
    toc->lastTrack = header.cdth_trk1;
    toc->starts.clear();
    // One pass more than there are tracks: for tracks 1 to 3 the fourth pass asks for the
    // lead-out.
    for (int track = header.cdth_trk0; track <= header.cdth_trk1 + 1; ++track) {
      cdrom_tocentry entry{};
      entry.cdte_track = (uint8_t)(track > header.cdth_trk1 ? CDROM_LEADOUT : track);
      entry.cdte_format = CDROM_LBA;
      // A failure here leaves starts partly filled, so toc is meaningful only when the result is
      // true.
      if (Control(CDROMREADTOCENTRY, &entry) < 0) return false;
      toc->starts.push_back(entry.cdte_addr.lba);
    }
    return true;
  }

  bool ReadPlace(CdPlace* place) override {
    cdrom_subchnl channel{};
    channel.cdsc_format = CDROM_LBA;
    if (Control(CDROMSUBCHNL, &channel) < 0) return false;
    switch (channel.cdsc_audiostatus) {
      case CDROM_AUDIO_PLAY:
        place->state = CdAudioState::Playing;
        break;
      case CDROM_AUDIO_PAUSED:
        place->state = CdAudioState::Paused;
        break;
      // Completed, failed and unknown audio states all end here.
      default:
        place->state = CdAudioState::Stopped;
        break;
    }
    place->track = channel.cdsc_trk;
    place->discFrame = channel.cdsc_absaddr.lba;
    place->trackFrame = channel.cdsc_reladdr.lba;
    return true;
  }

  bool Play(int32_t from, int32_t to) override {
    const CdMsf start = CdDrive_Msf(from);
    const CdMsf end = CdDrive_Msf(to);
    cdrom_msf span{};
    span.cdmsf_min0 = start.minute;
    span.cdmsf_sec0 = start.second;
    span.cdmsf_frame0 = start.frame;
    span.cdmsf_min1 = end.minute;
    span.cdmsf_sec1 = end.second;
    span.cdmsf_frame1 = end.frame;
    return Control(CDROMPLAYMSF, &span) >= 0;
  }

  bool Seek(int32_t frame) override {
    const CdMsf at = CdDrive_Msf(frame);
    // A seek has no end, so the second half of the span stays zero.
    cdrom_msf place{};
    place.cdmsf_min0 = at.minute;
    place.cdmsf_sec0 = at.second;
    place.cdmsf_frame0 = at.frame;
    return Control(CDROMSEEK, &place) >= 0;
  }

  bool Pause() override { return Control(CDROMPAUSE) >= 0; }
  bool Resume() override { return Control(CDROMRESUME) >= 0; }
  bool Stop() override { return Control(CDROMSTOP) >= 0; }
  bool OpenTray() override { return Control(CDROMEJECT) >= 0; }
  bool CloseTray() override { return Control(CDROMCLOSETRAY) >= 0; }

 private:
  // The pack lets requests with no argument, a plain number or a pointer share one retry loop.
  template <typename... Argument>
  int Control(unsigned long request, Argument... argument) {
    int answer;
    do {
      // A signal can interrupt the call before it finishes; that is not a drive error, so the
      // request is repeated.
      answer = ioctl(fd_, request, argument...);
    } while (answer < 0 && errno == EINTR);
    return answer;
  }

  int fd_;
};

}  // namespace

CdMsf CdDrive_Msf(int32_t frame) {
  // Frame 10000 becomes address 10150: minute 2, second 135 % 60 = 15, frame 25.
  const int32_t address = ClampFrame(frame) + CD_MSF_OFFSET;
  CdMsf msf;
  msf.minute = (uint8_t)(address / (60 * kCdFramesPerSecond));
  msf.second = (uint8_t)(address / kCdFramesPerSecond % 60);
  msf.frame = (uint8_t)(address % kCdFramesPerSecond);
  return msf;
}

std::unique_ptr<CdDrive> CdDrive_Open(const char* path) {
  if (path == nullptr || *path == 0) return nullptr;
  // Without O_NONBLOCK a drive with no disc refuses to open.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Only a CD-ROM drive knows the drive-status request.
  if (ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT) < 0) {
    // No object owns the descriptor yet, so it is closed by hand.
    close(fd);
    return nullptr;
  }
  return std::make_unique<LinuxCdDrive>(fd);
}
