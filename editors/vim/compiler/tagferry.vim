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

" The output is Shift_JIS; Vim reads it in its own 'encoding'.
if exists('+makeencoding')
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
CompilerSet errorformat=%f\ %l:エラ%.\ %t%n:\ %m%\\r,
		       \%f\ %l:エラ%.\ %t%n:\ %m,
		       \%f\ %l:警告\ %t%n:\ %m%\\r,
		       \%f\ %l:警告\ %t%n:\ %m,
		       \%-G%.%#

let &cpo = s:cpo_save
unlet s:cpo_save
