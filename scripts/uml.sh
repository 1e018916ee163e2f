# Shared by the FAT32 test stage (fat32.sh) and the FAT32 benchmark
# (fat32-bench.sh): a kernel of its own, which brings vfat and device-mapper
# as modules, so no driver or privilege of this machine's kernel is needed.
# First choice is user-mode Linux, an ordinary process; where it can't start
# (its kernel in Debian 12 dies before init on processors whose
# floating-point state outgrows its buffer, as with AVX-512 and AMX), a QEMU
# virtual machine boots Debian's own kernel instead, with this machine's root
# shared read-only by 9p, so the same programs and the same init script run
# there. Sourced, not run.

# Finds the kernels and their modules: sets uml and modules for user-mode
# Linux, vm_qemu and vm_kernel for the virtual machine (each empty where it
# is missing), or sets uml_missing to the reason and returns 1 when neither
# is there.
uml_find() {
  uml=$(command -v linux.uml || true)
  modules=$(ls -d /usr/lib/uml/modules/*/kernel 2>/dev/null | head -n 1)
  local tool
  for tool in mkfs.fat fsck.fat insmod dmsetup; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      uml_missing="$tool is missing (scripts/setup.sh installs it)."
      return 1
    fi
  done
  if [ -z "$uml" ] || [ -z "$modules" ] || [ ! -f "$modules/fs/fat/vfat.ko" ]; then
    uml=
  fi
  vm_find
  if [ -z "$uml" ] && [ -z "$vm_kernel" ]; then
    uml_missing="no user-mode Linux kernel with vfat, nor QEMU with a Debian kernel (scripts/setup.sh installs them)."
    return 1
  fi
}

# The virtual machine's parts: QEMU, a compiler for its first program, cpio
# for its initramfs and the newest installed Debian kernel whose modules have
# what the stage needs. Sets vm_qemu and vm_kernel (empty when any is missing)
# and vm_version.
vm_modules=(virtio_pci virtio_blk 9pnet_virtio 9p)
vm_find() {
  vm_qemu=$(command -v qemu-system-x86_64 || true)
  vm_kernel= vm_version=
  [ -n "$vm_qemu" ] && command -v cc >/dev/null 2>&1 && command -v cpio >/dev/null 2>&1 || { vm_qemu=; return 0; }
  local kernel version
  for kernel in $(ls -v /boot/vmlinuz-* 2>/dev/null | tac); do
    version=${kernel#/boot/vmlinuz-}
    [ -f "/lib/modules/$version/kernel/fs/fat/vfat.ko" ] && [ -f "/lib/modules/$version/kernel/drivers/md/dm-mod.ko" ] &&
      [ -f "/lib/modules/$version/kernel/fs/9p/9p.ko" ] && [ -r "$kernel" ] || continue
    vm_kernel=$kernel vm_version=$version
    return 0
  done
}

# Prints the start of an init script for a work folder holding dev/ and tmp/:
# proc, sys and device nodes mounted, tmp/ in memory, the FAT and
# device-mapper modules loaded, "uml init started" on the console, disk and
# disk2 naming the first and second disk as either kernel calls them, and
# power_off, which ends the script: the kernel powers itself off through
# sysrq (a minimal root has no poweroff command, and an init that just ends
# makes the kernel panic).
uml_init_head() {
  local work=$1
  cat <<HEAD
#!/bin/sh
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=$work/tmp
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev $work/dev
# Sparse files cost nothing there, and nothing is read back through the share.
mount -t tmpfs tmpfs $work/tmp
echo "uml init started"
# User-mode Linux's disks and modules, or those of the Debian kernel the virtual machine booted.
if [ -e /sys/block/ubda ]; then
  disk=ubda disk2=ubdb modules=$modules
else
  disk=vda disk2=vdb modules=/lib/modules/\$(uname -r)/kernel
fi
power_off() {
  sync
  echo o >/proc/sysrq-trigger
  # The power-off runs in a kernel worker; init must not end before it.
  while :; do sleep 1; done
}
for m in fs/fat/fat.ko fs/fat/vfat.ko fs/nls/nls_cp437.ko fs/nls/nls_iso8859-1.ko fs/nls/nls_utf8.ko \\
         drivers/md/dm-mod.ko; do
  [ -f \$modules/\$m ] && insmod \$modules/\$m 2>/dev/null
done
HEAD
}

# Boots a kernel on this machine's root file system with a disk image as its
# first disk (and a second one when given), running work/init.sh, its console
# in work/console.log: user-mode Linux where it starts, else the virtual
# machine. Bounded by a time limit, so a kernel that hangs can't hold
# anything up. Returns the kernel's status, and says on standard output which
# kernel ran when it was not user-mode Linux.
uml_boot() {
  local work=$1 status=0
  if [ -n "$uml" ]; then
    uml_run "$@" && return 0 || status=$?
    uml_started "$work" && return "$status"
    [ -n "$vm_kernel" ] || return "$status"
    mv "$work/console.log" "$work/uml-console.log"
    echo "user-mode Linux could not start here ($(grep -m 1 -E 'errno =|Kernel panic' "$work/uml-console.log" | cut -c1-100)); a QEMU virtual machine runs instead."
  else
    echo "user-mode Linux is not installed; a QEMU virtual machine runs instead."
  fi
  vm_run "$@"
}

# Runs a kernel's command (the arguments after the work folder and the time
# limit) within the limit, its console in work/console.log, and returns its
# status. The subshell (which must not end in the kernel's command, or bash
# would run that in its place) keeps the shell's note on a kernel that died
# of a signal out of the caller's output: console.log's last line says it.
kernel_run() {
  local work=$1 limit=$2 status=0
  shift 2
  ( timeout "$limit" "$@" </dev/null >"$work/console.log" 2>&1; exit $? ) 2>/dev/null || status=$?
  [ "$status" -eq 0 ] || echo "[the kernel ended with status $status]" >>"$work/console.log"
  return "$status"
}

# user-mode Linux, its disks ubda and ubdb.
uml_run() {
  local work=$1 disk=$2 memory=$3 limit=$4 second=()
  # An optional fifth argument: a second disk image, seen as ubdb.
  [ -n "${5:-}" ] && second=(ubd1="$5")
  kernel_run "$work" "$limit" "$uml" mem="$memory" ubd0="$disk" "${second[@]}" root=/dev/root rootfstype=hostfs \
    rootflags=/ rw init="$work/init.sh" con=null con0=null,fd:1
}

# Whether KVM can run a virtual machine here: /dev/kvm can be there and yet
# a guest never gets going (as under some nested virtualisation), so the
# kernel is booted once to its first words, a panic for want of a root.
vm_accelerator() {
  local work=$1
  vm_accel=tcg,thread=multi vm_cpu=max
  [ -r /dev/kvm ] && [ -w /dev/kvm ] || return 0
  timeout 20 "$vm_qemu" -accel kvm -cpu host -m 256 -display none -no-reboot -monitor none \
    -serial "file:$work/kvm-probe.log" -kernel "$vm_kernel" -append "console=ttyS0 panic=-1" </dev/null >/dev/null 2>&1
  if grep -q 'Linux version' "$work/kvm-probe.log" 2>/dev/null; then vm_accel=kvm vm_cpu=host; fi
}

# The QEMU virtual machine, its disks vda and vdb: Debian's kernel with an
# initramfs holding only the first program (vm-init.c) and the modules it
# loads to reach the shared root and the work folder.
vm_run() {
  local work=$1 disk=$2 memory=$3 limit=$4 second=()
  local initramfs=$work/initramfs module
  # Zeros written to a disk stay holes in its image.
  local drive=if=virtio,format=raw,cache=unsafe,discard=unmap,detect-zeroes=unmap
  rm -rf "$initramfs" && mkdir -p "$initramfs/dev" "$initramfs/root" "$initramfs/proc" || return 1
  cc -static -O2 -o "$initramfs/init" scripts/vm-init.c || return 1
  for module in "${vm_modules[@]}"; do
    modprobe -S "$vm_version" --show-depends "$module" | awk '$1 == "insmod" {print $2}'
  done | awk '!seen[$0]++' >"$initramfs/modules"
  while read -r module; do
    mkdir -p "$initramfs$(dirname "$module")" && cp "$module" "$initramfs$module" || return 1
  done <"$initramfs/modules"
  (cd "$initramfs" && find . | cpio -o -H newc --quiet >"$work/initramfs.cpio") || return 1
  vm_accelerator "$work"
  # An optional fifth argument: a second disk image, seen as vdb.
  [ -n "${5:-}" ] && second=(-drive "file=$5,$drive")
  kernel_run "$work" "$limit" "$vm_qemu" -accel "$vm_accel" -cpu "$vm_cpu" -smp 2 -m "$memory" -display none \
    -no-reboot -monitor none -serial stdio -nic none \
    -kernel "$vm_kernel" -initrd "$work/initramfs.cpio" -append "console=ttyS0 panic=-1 loglevel=4 work=$work" \
    -virtfs "local,path=/,mount_tag=root,security_model=none,readonly=on,multidevs=remap" \
    -virtfs "local,path=$work,mount_tag=work,security_model=none,multidevs=remap" \
    -drive "file=$disk,$drive" "${second[@]}"
}

# Whether the kernel got as far as running work/init.sh.
uml_started() {
  grep -q '^uml init started' "$1/console.log" 2>/dev/null
}
