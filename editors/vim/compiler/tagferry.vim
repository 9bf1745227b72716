" Vim compiler file
" Compiler:	bcc32 (Japanese messages) through the Tagferry filter
" Use:		:compiler tagferry, then :make, :cfile or :cgetfile on
"		Tagferry's output (Vim 8 and later, Neovim).

if exists("current_compiler")
  finish
endif
let current_compiler = "tagferry"

if exists(":CompilerSet") != 2		" older Vim always used :setlocal
  command -nargs=* CompilerSet setlocal <args>
endif

" The headers below are written in UTF-8; sourced into a Vim whose
" 'encoding' is cp932 they are converted, so they match there too.
scriptencoding utf-8

let s:cpo_save = &cpo
set cpo&vim

" The output is Shift_JIS; Vim reads it in its own 'encoding' where that
" holds Japanese.  Where it does not (latin1, as in the C locale) the output
" is read as it is and the headers are matched byte for byte.
let s:bytes = iconv(iconv("\x83\x47", 'cp932', &encoding), &encoding, 'cp932') !=# "\x83\x47"
if exists('+makeencoding') && !s:bytes
  CompilerSet makeencoding=cp932
endif

" Lines look like "FILE LINE:エラー E2451: message" or "FILE LINE:警告 W8004:
" message".  The file name may hold blanks and a drive letter's colon: %f
" followed by a blank is matched lazily up to the " LINE:" that the header
" follows.  The letter after the header's word is the type, the digits the
" number.  The last character of エラー is written as %. (any character): in
" cp932 its second byte is "[", which Vim would escape inside the character.
" Each line ends in CR LF and outside Windows Vim keeps the CR, so the first
" form of each header takes the message without it.  Every other line is
" left out of the list.
if s:bytes
  " エラ (83 47 83 89) and ー's lead byte (81), 警告 (8C 78 8D 90).
  let s:error = "\x83\x47\x83\x89\x81%."
  let s:warning = "\x8c\x78\x8d\x90"
  let s:efm = []
  for s:word in [s:error, s:warning]
    let s:efm += ['%f %l:' . s:word . ' %t%n: %m%\r', '%f %l:' . s:word . ' %t%n: %m']
  endfor
  execute 'CompilerSet errorformat=' . escape(join(s:efm + ['%-G%.%#'], ','), ' \|"')
  unlet s:error s:warning s:efm s:word

  " Such a Vim names files by their bytes, and a Shift_JIS name in the output
  " is not the name of a file on a UTF-8 disk: where the name converted to
  " UTF-8 names a file that exists, the entry takes that name.
  function! s:Names(cmd) abort
    if get(b:, 'current_compiler', get(g:, 'current_compiler', '')) !=# 'tagferry'
      return
    endif
    let local = a:cmd =~# '^l'
    let list = local ? getloclist(0) : getqflist()
    let changed = 0
    for e in list
      let name = e.bufnr > 0 ? bufname(e.bufnr) : ''
      if name =~# '[\x80-\xff]'
        let utf8 = iconv(name, 'cp932', 'utf-8')
        if utf8 !=# '' && filereadable(utf8)
          let e.filename = utf8
          unlet e.bufnr
          let changed = 1
        endif
      endif
    endfor
    if changed
      if local
        call setloclist(0, list, 'r')
      else
        call setqflist(list, 'r')
      endif
    endif
  endfunction
  augroup tagferry_names
    autocmd!
    autocmd QuickFixCmdPost * call s:Names(expand('<amatch>'))
  augroup END
else
  CompilerSet errorformat=%f\ %l:エラ%.\ %t%n:\ %m%\\r,
			 \%f\ %l:エラ%.\ %t%n:\ %m,
			 \%f\ %l:警告\ %t%n:\ %m%\\r,
			 \%f\ %l:警告\ %t%n:\ %m,
			 \%-G%.%#
endif
unlet s:bytes

let &cpo = s:cpo_save
unlet s:cpo_save
